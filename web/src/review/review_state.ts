// The review screen's state apart from its drawing, made of parts with one job each: the layout,
// the toast, the summaries, the list's rows and view, the open group, and the actions. Each part
// is created with the parts it needs; the screen hands each component the parts it uses.
import { createSignal } from "solid-js";
import type { ScanSummary } from "../native/records";
import type { HeaderStats } from "./header_stats";
import { create_group_rows } from "./group_rows";
import { create_list_view } from "./list_view";
import type { ReviewOperations } from "./operations";
import { create_review_actions } from "./review_actions";
import { create_review_layout } from "./review_layout";
import { create_review_selection } from "./review_selection";
import { create_review_summaries } from "./review_summaries";
import { create_review_toast } from "./review_toast";

export interface ReviewStateOptions {
  summary: ScanSummary;
  active: () => boolean;
  report_header_stats(stats: HeaderStats): void;
  report_dismissals?(active: number): void;
}

export function create_review_state(options: ReviewStateOptions) {
  const layout = create_review_layout();
  const toasts = create_review_toast();
  const summaries = create_review_summaries(options);
  const rows = create_group_rows(options.summary.groups);
  const selection = create_review_selection({ rows, toast: toasts.toast });
  const view = create_list_view({ rows, show_error: selection.set_error });
  const actions = create_review_actions({ rows, selection, summaries, view, toast: toasts.toast });
  // A mounted tool's own modal overlay (the rule preview): while set, keys count as typing.
  const [modal_close, set_modal_close] = createSignal<(() => void) | null>(null);

  const operations: ReviewOperations = {
    open_group: (group_id, position) => void selection.open_group(group_id, position),
    mark: actions.mark,
    pin: actions.pin,
    dismiss: actions.dismiss,
    promote: actions.promote,
    undo: actions.undo,
    redo: actions.redo,
    reload_list: actions.reload_list,
    toast: toasts.toast,
    show_error: (err) => selection.set_error(err),
    clear_undo_depths: actions.clear_undo_depths,
    review_revision: actions.review_revision,
    promoting: actions.promoting,
    active: () => options.active(),
    set_modal: (close) => set_modal_close(() => close),
    set_folder_role_count: summaries.set_folder_role_count,
  };

  /** The opening calls; none waits on another. */
  function start(): void {
    void view.send_initial();
    summaries.load();
  }

  return {
    summary: options.summary,
    start,
    operations,
    modal_close,
    layout,
    toasts,
    summaries,
    rows,
    view,
    selection,
    actions,
  };
}

export type ReviewState = ReturnType<typeof create_review_state>;
