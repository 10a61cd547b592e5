// The review's changes: marks, pins, dismissals, promotions, undo and redo, and the list reload
// after a bulk change. Each sends its command, shows the answered detail by the selection's rules
// and runs the refreshes that follow every change (`after_change`: the row, the read-ahead, the
// summaries, the review revision). A change that can take groups into the view or out of it (a
// dismissal, a verification, a rule or a role) has the view computed again, so that the heading,
// the stats and the rows count the same groups.
import { createSignal } from "solid-js";
import { invoke } from "../native/bridge";
import type { GroupRows } from "./group_rows";
import type { GroupDetailDto, MarkValue } from "../native/review_records";
import type { ReviewSelection } from "./review_selection";
import type { AccountingSource, ReviewSummaries } from "./review_summaries";
import { dismiss_toast, mark_change_failure_toast, mark_change_toast, pin_toast, promote_all_toast } from "./view_state";

export interface ReviewActionsOptions {
  rows: GroupRows;
  selection: ReviewSelection;
  summaries: ReviewSummaries;
  /** Computes the shown view again, where it stands. */
  view: { refresh_view(): Promise<boolean> };
  toast(text: string): void;
}

export function create_review_actions(options: ReviewActionsOptions) {
  const { rows, selection, summaries, toast } = options;
  const [undo_depths, set_undo_depths] = createSignal<{ undo: number; redo: number } | null>(null);
  const [review_revision, set_review_revision] = createSignal(0);
  const [promoting, set_promoting] = createSignal(false);

  const raise_revision = () => set_review_revision((n) => n + 1);

  /**
   * What follows a change of one group; answers the dismissal summary read after it (null when it
   * failed or a later read replaced it).
   */
  function after_change(group_id: number, accounting_source: AccountingSource = "tallies") {
    selection.forget_detail(group_id);
    rows.forget_group_row(group_id);
    // Before the summaries: after a promotion the report behind the accounting takes a while.
    selection.read_ahead_of_cursor();
    const dismissals = summaries.refresh(accounting_source);
    raise_revision();
    return dismissals;
  }

  /**
   * After a change that can take groups into the view or out of it (a dismissal, a verification,
   * a rule): the view is computed again where it stands, so that the heading, the stats and the
   * rows count the same groups, and the cursor follows the open group.
   */
  async function refresh_view(): Promise<void> {
    // Until the view's answer the rows drawn stay; a refused view reads its windows again.
    if (await options.view.refresh_view()) await selection.view_changed();
    else rows.new_generation();
  }

  async function mark(group_id: number, item_id: number, value: MarkValue): Promise<GroupDetailDto> {
    try {
      const answer = await selection.detail_request(
        () => invoke("set_member_mark", { groupId: group_id, itemId: item_id, mark: value }),
        group_id,
      );
      set_undo_depths(null);
      selection.clear_error_of(group_id);
      void after_change(group_id);
      return answer.value;
    } catch (err) {
      selection.set_error(err, group_id);
      throw err;
    }
  }

  async function pin(group_id: number, item_id: number, pinned: boolean): Promise<void> {
    try {
      await selection.detail_request(
        () => invoke("pin_member", { groupId: group_id, itemId: item_id, pinned }),
        group_id,
      );
      void after_change(group_id);
      if (pinned) toast(pin_toast(item_id));
    } catch (err) {
      selection.set_error(err, group_id);
    }
  }

  async function dismiss(group_id: number, dismissed: boolean): Promise<void> {
    try {
      const saving: { error: string | null; verified: boolean } = { error: null, verified: false };
      await selection.detail_request(async () => {
        const { save_error, ...detail } = await invoke(dismissed ? "dismiss_group" : "undismiss_group", {
          groupId: group_id,
        });
        saving.error = save_error;
        saving.verified = detail.promoted;
        return detail;
      }, group_id);
      // The change holds either way. Whether the file lacks it is the native side's word (the
      // dismissal summary): a failed save that undid an unsaved change left nothing unsaved.
      const summary = after_change(group_id);
      void refresh_view();
      const read = saving.error === null ? null : await summary;
      const unsaved =
        saving.error === null
          ? null
          : read === null
            ? { group_id, dismissed, cause: saving.error }
            : (read.unsaved.find((u) => u.group_id === group_id && u.dismissed === dismissed) ?? null);
      toast(dismiss_toast(group_id, dismissed, unsaved, saving.verified));
    } catch (err) {
      selection.set_error(err, group_id);
    }
  }

  async function promote(group_id: number): Promise<void> {
    if (promoting()) return;
    set_promoting(true);
    try {
      const answer = await selection.detail_request(() => invoke("promote_group", { groupId: group_id }), group_id);
      // A later request for the same group answered with the state before the promotion.
      if (!answer.shown && selection.selected() === group_id) void selection.read_detail(group_id, "drop");
      void after_change(group_id, "report");
      void refresh_view();
    } catch (err) {
      selection.set_error(err, group_id);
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
      void summaries.refresh("report");
      raise_revision();
      void refresh_view();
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
      selection.clear_error_of(change.group_id);
      selection.forget_detail(change.group_id);
      if (selection.selected() === change.group_id) void selection.read_detail(change.group_id, "drop");
      void after_change(change.group_id);
    } catch (err) {
      toast(mark_change_failure_toast(action, err));
    }
  }

  /** After a change that can touch many groups (a rule, a folder role). */
  function reload_list(): void {
    selection.forget_details();
    void summaries.refresh("tallies");
    raise_revision();
    void refresh_view();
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
    review_revision,
    promoting,
  };
}

export type ReviewActions = ReturnType<typeof create_review_actions>;
