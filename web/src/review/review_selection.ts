// The open group: the selection and the list cursor, its detail and the failure shown above the
// inspector (a failure that concerns a group shows only while that group is open), stepping
// through the list, and the details of the open group's neighbours read ahead
// so that j and k show the next group in the frame after the key instead of a round trip later.
// A detail answer is shown only while it answers the newest detail request and its group is
// still the one open.
import { batch, createSignal, onCleanup } from "solid-js";
import { invoke } from "../native/bridge";
import { newest_answer, type Current } from "../util/newest_answer";
import type { GroupRows } from "./group_rows";
import { create_near_details, same_detail } from "./near_details";
import type { GroupDetailDto } from "../native/review_records";
import { NO_UNRESOLVED } from "./view_state";

export interface ReviewSelectionOptions {
  rows: GroupRows;
  toast(text: string): void;
}

/** Whether a detail read shows its failure or drops it (a re-read behind a shown answer). */
export type DetailFailure = "show" | "drop";

export function create_review_selection(options: ReviewSelectionOptions) {
  const { rows } = options;
  const [selected, set_selected] = createSignal<number | null>(null);
  const [cursor, set_cursor] = createSignal<number | null>(null);
  // The open group is no longer at the cursor's position: a view computed again left it out (or
  // moved it), and the group now at that position is the next one.
  const [left, set_left] = createSignal(false);
  const [detail, set_detail] = createSignal<GroupDetailDto | null>(null);
  // The last failure, with the group it concerns (null: the list's own, a refused view say).
  const [failure, set_failure] = createSignal<{ error: unknown; group_id: number | null } | null>(null);
  const error = () => {
    const shown = failure();
    return shown !== null && (shown.group_id === null || shown.group_id === selected()) ? shown.error : null;
  };
  /** Shows a failure (null clears it); one that concerns a group shows only while it is open. */
  const set_error = (error: unknown, group_id: number | null = null) =>
    set_failure(error === null ? null : { error, group_id });
  const detail_answers = newest_answer();
  onCleanup(() => detail_answers.dispose());
  const near = create_near_details();

  /** Applies a detail answer only when no later request was made and the group is still open. */
  function detail_answer(current: Current, group_id: number, value: GroupDetailDto): boolean {
    if (!current() || selected() !== group_id) return false;
    // The same detail again (the re-read of a group shown from the read-ahead) draws nothing anew.
    if (!same_detail(detail(), value)) set_detail(value);
    return true;
  }

  function read_detail(group_id: number, failure: DetailFailure): Promise<void> {
    const current = detail_answers.begin();
    const asked = near.now();
    return invoke("group_detail", { groupId: group_id }).then(
      (value) => {
        near.put(group_id, value, asked);
        detail_answer(current, group_id, value);
      },
      (err) => {
        if (failure === "drop" || !current() || selected() !== group_id) return;
        set_detail(null);
        set_error(err, group_id);
      },
    );
  }

  /**
   * Sends a change that answers the group's new detail (mark, pin, dismiss, promote); the answer
   * is shown by the same rules as a read. `shown` says whether it was.
   */
  async function detail_request(send: () => Promise<GroupDetailDto>, group_id: number) {
    near.changed(group_id);
    const current = detail_answers.begin();
    const value = await send();
    return { value, shown: detail_answer(current, group_id, value) };
  }

  /**
   * Selects a group and reads its detail. A detail read ahead is shown at once, in the same
   * change as the selection, and the fresh answer replaces it if it differs. The neighbours of an
   * opened position are read ahead right after (the native side answers in order, so the open
   * group's own answer still comes first).
   */
  function open_group(group_id: number, position?: number): Promise<void> {
    const known = near.get(group_id);
    batch(() => {
      set_selected(group_id);
      if (position !== undefined) {
        set_cursor(position);
        set_left(false);
      }
      set_error(null);
      if (known) set_detail(known);
    });
    const reading = read_detail(group_id, "show");
    if (position !== undefined) read_ahead(position);
    return reading;
  }

  /**
   * Reads the details of the groups before and after a position, unless they are known or being
   * read. Only rows in the cache count: the opened position is in view, so its neighbours' window
   * is asked by the list.
   */
  function read_ahead(position: number): void {
    for (const at of [position + 1, position - 1]) {
      const row = rows.row_cache.get(at);
      if (row) near.ask(row.groupId);
    }
  }

  async function step_to_position(position: number): Promise<void> {
    if (position < 0 || position >= rows.visible()) return;
    const row = await rows.row_of(position);
    if (!row) return;
    rows.scroll_to_position(position);
    await open_group(row.groupId, position);
  }

  // The group after the cursor: the one at it when the open group has left its place.
  const after_cursor = () => {
    const at = cursor();
    return at === null ? 0 : left() ? at : at + 1;
  };
  const next_group = () => step_to_position(after_cursor());
  const previous_group = () => {
    const at = cursor();
    return step_to_position(at === null ? rows.visible() - 1 : at - 1);
  };

  async function next_unresolved_group(): Promise<boolean> {
    const total = rows.visible();
    for (let position = after_cursor(); position < total; position += 1) {
      const row = await rows.row_of(position);
      if (!row) return false;
      if (!row.hasUserMarks && !row.dismissed) {
        rows.scroll_to_position(position);
        await open_group(row.groupId, position);
        return true;
      }
    }
    options.toast(NO_UNRESOLVED);
    return false;
  }

  /**
   * After the view was computed again: when the open group has left the position it was opened at
   * (a dismissal took it out of the view, say), the cursor steps back one, so that the next group
   * is the one that now stands where it stood.
   */
  async function view_changed(): Promise<void> {
    const at = cursor();
    const open = selected();
    if (at === null || open === null) return;
    const row = at < rows.visible() ? await rows.row_of(at) : null;
    if (cursor() !== at || selected() !== open) return;
    if (row?.groupId !== open) set_left(true);
  }

  return {
    selected,
    cursor,
    /** The cursor's position while the open group is still at it; null once it has left. */
    place: () => (left() ? null : cursor()),
    view_changed,
    detail,
    error,
    set_error,
    /** The marks of a group changed: a failure they caused is stale. */
    clear_error_of(group_id: number): void {
      if (failure()?.group_id === group_id) set_failure(null);
    },
    open_group,
    step_to_position,
    next_group,
    previous_group,
    next_unresolved_group,
    read_detail,
    detail_request,
    /** Reads ahead the neighbours of the cursor, if there is one. */
    read_ahead_of_cursor(): void {
      const at = cursor();
      if (at !== null) read_ahead(at);
    },
    /** A group changed: its detail read ahead is stale. */
    forget_detail: (group_id: number) => near.changed(group_id),
    /** A change that can touch many groups: every detail read ahead is stale. */
    forget_details: () => near.all_changed(),
  };
}

export type ReviewSelection = ReturnType<typeof create_review_selection>;
