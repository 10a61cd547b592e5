// The review's changes: marks, pins, dismissals, promotions, undo and redo, and the list reload
// after a bulk change. Each sends its command, shows the answered detail by the selection's rules
// and runs the refreshes that follow every change (`after_change`: the row, the read-ahead, the
// summaries, the review revision).
import { createSignal } from "solid-js";
import { invoke } from "../native/bridge";
import type { GroupRows } from "./group_rows";
import type { GroupDetailDto, MarkValue } from "../native/review_records";
import type { ReviewSelection } from "./review_selection";
import type { AccountingSource, ReviewSummaries } from "./review_summaries";
import {
  dismiss_toast,
  mark_change_failure_toast,
  mark_change_toast,
  pin_toast,
  promote_all_toast,
  unsaved_dismissal_notice,
} from "./view_state";

/** The last dismissal or undismissal that could not be saved: its group, and what to tell. */
export interface UnsavedDismissal {
  group_id: number;
  text: string;
}

export interface ReviewActionsOptions {
  rows: GroupRows;
  selection: ReviewSelection;
  summaries: ReviewSummaries;
  toast(text: string): void;
}

export function create_review_actions(options: ReviewActionsOptions) {
  const { rows, selection, summaries, toast } = options;
  const [undo_depths, set_undo_depths] = createSignal<{ undo: number; redo: number } | null>(null);
  const [review_revision, set_review_revision] = createSignal(0);
  const [promoting, set_promoting] = createSignal(false);
  const [unsaved_dismissal, set_unsaved_dismissal] = createSignal<UnsavedDismissal | null>(null);

  const raise_revision = () => set_review_revision((n) => n + 1);

  /** What follows a change of one group. */
  function after_change(group_id: number, accounting_source: AccountingSource = "tallies"): void {
    selection.forget_detail(group_id);
    rows.forget_group_row(group_id);
    // Before the summaries: after a promotion the report behind the accounting takes a while.
    selection.read_ahead_of_cursor();
    summaries.refresh(accounting_source);
    raise_revision();
  }

  async function mark(group_id: number, item_id: number, value: MarkValue): Promise<GroupDetailDto> {
    try {
      const answer = await selection.detail_request(
        () => invoke("set_member_mark", { groupId: group_id, itemId: item_id, mark: value }),
        group_id,
      );
      set_undo_depths(null);
      after_change(group_id);
      return answer.value;
    } catch (err) {
      selection.set_error(err);
      throw err;
    }
  }

  async function pin(group_id: number, item_id: number, pinned: boolean): Promise<void> {
    try {
      await selection.detail_request(
        () => invoke("pin_member", { groupId: group_id, itemId: item_id, pinned }),
        group_id,
      );
      after_change(group_id);
      if (pinned) toast(pin_toast(item_id));
    } catch (err) {
      selection.set_error(err);
    }
  }

  async function dismiss(group_id: number, dismissed: boolean): Promise<void> {
    try {
      const saving: { error: string | null } = { error: null };
      await selection.detail_request(async () => {
        const { save_error, ...detail } = await invoke(dismissed ? "dismiss_group" : "undismiss_group", {
          groupId: group_id,
        });
        saving.error = save_error;
        return detail;
      }, group_id);
      // The change holds either way; only its saving failed. A change that was saved wrote the
      // whole list, the earlier unsaved ones with it, so the notice goes.
      const cause = saving.error;
      set_unsaved_dismissal(cause === null ? null : { group_id, text: unsaved_dismissal_notice(dismissed, cause) });
      after_change(group_id);
      toast(dismiss_toast(group_id, dismissed));
    } catch (err) {
      selection.set_error(err);
    }
  }

  async function promote(group_id: number): Promise<void> {
    if (promoting()) return;
    set_promoting(true);
    try {
      const answer = await selection.detail_request(() => invoke("promote_group", { groupId: group_id }), group_id);
      // A later request for the same group answered with the state before the promotion.
      if (!answer.shown && selection.selected() === group_id) void selection.read_detail(group_id, "drop");
      after_change(group_id, "report");
    } catch (err) {
      selection.set_error(err);
    } finally {
      set_promoting(false);
    }
  }

  async function promote_all(): Promise<void> {
    if (promoting()) return;
    set_promoting(true);
    try {
      const outcome = await invoke("promote_all");
      toast(promote_all_toast(outcome));
      selection.forget_details();
      rows.new_generation();
      summaries.refresh("report");
      raise_revision();
      const open = selection.selected();
      if (open !== null) await selection.read_detail(open, "show");
    } catch (err) {
      selection.set_error(err);
    } finally {
      set_promoting(false);
    }
  }

  async function replay(action: "undo" | "redo"): Promise<void> {
    try {
      const change = await invoke(action === "undo" ? "undo_mark" : "redo_mark");
      set_undo_depths({ undo: change.undo_depth, redo: change.redo_depth });
      toast(mark_change_toast(action, change));
      selection.forget_detail(change.group_id);
      if (selection.selected() === change.group_id) void selection.read_detail(change.group_id, "drop");
      after_change(change.group_id);
    } catch (err) {
      toast(mark_change_failure_toast(action, err));
    }
  }

  /** After a change that can touch many groups (a rule, a folder role). */
  function reload_list(): void {
    selection.forget_details();
    rows.new_generation();
    summaries.refresh("tallies");
    raise_revision();
    const open = selection.selected();
    if (open !== null) void selection.read_detail(open, "drop");
  }

  return {
    mark,
    pin,
    dismiss,
    promote,
    promote_all,
    undo: () => replay("undo"),
    redo: () => replay("redo"),
    reload_list,
    undo_depths,
    clear_undo_depths: () => set_undo_depths(null),
    unsaved_dismissal,
    review_revision,
    promoting,
  };
}

export type ReviewActions = ReturnType<typeof create_review_actions>;
