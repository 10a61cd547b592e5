// The review state's parts spread into one object, for tests that drive the whole screen state
// through the names its parts give their members.
import type { ReviewState } from "../review/review_state";

export function flat_review_state(state: ReviewState) {
  return {
    summary: state.summary,
    start: state.start,
    operations: state.operations,
    modal_close: state.modal_close,
    ...state.layout,
    ...state.toasts,
    ...state.summaries,
    ...state.rows,
    ...state.view,
    ...state.selection,
    ...state.actions,
  };
}

export type FlatReviewState = ReturnType<typeof flat_review_state>;
