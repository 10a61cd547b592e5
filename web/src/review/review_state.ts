// The review screen's state and operations, apart from its drawing: the view sent with
// `group_view`, the row cache and window fetching, the selection and its detail, and every action
// with its refreshes. Stale answers are kept out by the list generation (window answers), the
// newest-answer guards (summaries, and details together with the selected group), and the
// Removals list's own generation (kept by that list). The details of the open group's neighbours are read ahead,
// so that j and k show the next group in the frame after the key instead of a round trip later.
import { batch, createSignal, onCleanup } from "solid-js";
import { invoke } from "../native/bridge";
import type { ScanSummary } from "../native/records";
import type { HeaderStats } from "../shell/shell_state";
import { newest_answer, type Current } from "../util/newest_answer";
import { read_group_window, type WindowRow } from "./group_window";
import { create_near_details, same_detail } from "./near_details";
import type { ReviewOperations } from "./operations";
import type { GroupDetailDto, GroupSortKey, GroupViewDto, MarkValue } from "./review_records";
import { create_review_layout } from "./review_layout";
import { type AccountingSource, create_review_summaries } from "./review_summaries";
import { create_review_toast } from "./review_toast";
import {
  copy_view,
  dismiss_toast,
  INITIAL_VIEW,
  mark_change_failure_toast,
  mark_change_toast,
  promote_all_toast,
  NO_UNRESOLVED,
  normalize_path_query,
  PATH_SEARCH_DELAY_MS,
  pin_toast,
  sort_after_click,
  WINDOW_SIZE,
} from "./view_state";

export type { ReviewTab } from "./review_layout";

export interface ReviewStateOptions {
  summary: ScanSummary;
  active: () => boolean;
  report_header_stats(stats: HeaderStats): void;
}


export function create_review_state(options: ReviewStateOptions) {
  // View: what the controls show (pending) and what `group_view` last accepted (applied).
  const [pending, set_pending] = createSignal<GroupViewDto>(copy_view(INITIAL_VIEW));
  let applied = copy_view(INITIAL_VIEW);
  const [search_text, set_search_text] = createSignal("");
  let search_timer: ReturnType<typeof setTimeout> | undefined;

  // List: the row cache lives outside the reactive graph; `rows_version` re-renders.
  const [visible, set_visible] = createSignal(options.summary.groups);
  const [generation, set_generation] = createSignal(0);
  const [rows_version, set_rows_version] = createSignal(0);
  const row_cache = new Map<number, WindowRow>();
  const in_flight = new Set<string>();
  const flight_key = (gen: number, start: number) => `${gen}:${start}`;

  const layout = create_review_layout();
  const { toast, toast_text } = create_review_toast();
  const summaries = create_review_summaries(options);

  // Selection and detail.
  const [selected, set_selected] = createSignal<number | null>(null);
  const [cursor, set_cursor] = createSignal<number | null>(null);
  const [detail, set_detail] = createSignal<GroupDetailDto | null>(null);
  const [error, set_error] = createSignal<unknown>(null);
  // Detail answers: reads and the changes that answer a detail (mark, pin, dismiss, promote).
  const detail_answers = newest_answer();
  onCleanup(() => detail_answers.dispose());
  const near = create_near_details();

  const [undo_depths, set_undo_depths] = createSignal<{ undo: number; redo: number } | null>(null);
  const [review_revision, set_review_revision] = createSignal(0);
  const [promoting, set_promoting] = createSignal(false);
  const [modal_close, set_modal_close] = createSignal<(() => void) | null>(null);

  /** Scrolls the shown list so that a position is centred (set by the list being shown). */
  let scroll_to_position: (position: number) => void = () => {};
  let scroll_to_top: () => void = () => {};

  const raise_revision = () => set_review_revision((n) => n + 1);

  function new_generation(): void {
    set_generation((g) => g + 1);
    row_cache.clear();
    in_flight.clear();
    changed_at.clear();
    set_rows_version((n) => n + 1);
  }

  /** The opening calls; none waits on another. */
  function start(): void {
    void send_view(copy_view(INITIAL_VIEW));
    summaries.load();
  }

  async function send_view(view: GroupViewDto): Promise<boolean> {
    const sent = copy_view(view);
    sent.path_query = normalize_path_query(sent.path_query ?? "");
    try {
      const result = await invoke("group_view", { view: sent });
      batch(() => {
        new_generation();
        set_visible(result.visible_groups);
        applied = copy_view(view);
      });
      scroll_to_top();
      return true;
    } catch (err) {
      console.error("[grid] set group view failed", err);
      batch(() => {
        set_pending(copy_view(applied));
        set_search_text(applied.path_query ?? "");
        set_error(err);
      });
      return false;
    }
  }

  /** Updates the pending view and sends it. */
  function apply_view(change: Partial<GroupViewDto>): Promise<boolean> {
    const next = { ...copy_view(pending()), ...change };
    set_pending(next);
    return send_view(next);
  }

  function sort_click(key: GroupSortKey, shift: boolean): Promise<boolean> {
    return apply_view({ sort: sort_after_click(pending().sort, key, shift) });
  }

  /** The search box: applies 300 ms after the last keystroke, when the text changed. */
  function search_input(text: string): void {
    set_search_text(text);
    clearTimeout(search_timer);
    search_timer = setTimeout(() => {
      const query = normalize_path_query(text);
      if (query === (pending().path_query ?? null)) return;
      void apply_view({ path_query: query });
    }, PATH_SEARCH_DELAY_MS);
  }

  // Changed groups, by group id: the number of their latest change. A window asked for before
  // that change carries the group's row as it was: that row is not kept, and is asked for again.
  let changes = 0;
  const changed_at = new Map<number, number>();

  function store_page(gen: number, start: number, count: number, rows: WindowRow[], asked: number): boolean {
    if (gen !== generation()) return false;
    const taken = Math.min(rows.length, count);
    let stale = false;
    for (let i = 0; i < taken; i += 1) {
      if ((changed_at.get(rows[i].groupId) ?? -1) > asked) {
        stale = true;
        continue;
      }
      row_cache.set(start + i, rows[i]);
    }
    set_rows_version((n) => n + 1);
    if (stale) void fetch_window(gen, start);
    return true;
  }

  function fetch_window(gen: number, start: number): Promise<void> {
    const asked = changes;
    return read_group_window(start, WINDOW_SIZE).then(
      (page) => void store_page(gen, page.start, WINDOW_SIZE, page.rows, asked),
      (err) => console.error("[grid] window fetch failed", err),
    );
  }

  /** Fetches the windows of every uncached position, each start once per generation. */
  function fetch_positions(positions: Iterable<number>): void {
    const count = visible();
    const gen = generation();
    for (const position of positions) {
      if (position < 0 || position >= count || row_cache.has(position)) continue;
      const start = Math.floor(position / WINDOW_SIZE) * WINDOW_SIZE;
      const key = flight_key(gen, start);
      if (in_flight.has(key)) continue;
      in_flight.add(key);
      void fetch_window(gen, start).finally(() => in_flight.delete(key));
    }
  }

  /** The row at a position, fetching its window when it is not cached. */
  async function row_of(position: number): Promise<WindowRow | null> {
    const cached = row_cache.get(position);
    if (cached) return cached;
    const gen = generation();
    const start = Math.floor(position / WINDOW_SIZE) * WINDOW_SIZE;
    const asked = changes;
    try {
      const page = await read_group_window(start, WINDOW_SIZE);
      if (!store_page(gen, page.start, WINDOW_SIZE, page.rows, asked)) return null;
      return row_cache.get(position) ?? null;
    } catch (err) {
      console.error("[grid] keyboard fetch failed", err);
      return null;
    }
  }

  /** Applies a detail answer only when no later request was made and the group is still open. */
  function detail_answer(current: Current, group_id: number, value: GroupDetailDto): boolean {
    if (!current() || selected() !== group_id) return false;
    // The same detail again (the re-read of a group shown from the read-ahead) draws nothing anew.
    if (!same_detail(detail(), value)) set_detail(value);
    return true;
  }

  function read_detail(group_id: number, show_failure: boolean): Promise<void> {
    const current = detail_answers.begin();
    const asked = near.now();
    return invoke("group_detail", { groupId: group_id }).then(
      (value) => {
        near.put(group_id, value, asked);
        detail_answer(current, group_id, value);
      },
      (err) => {
        if (!show_failure || !current() || selected() !== group_id) return;
        set_detail(null);
        set_error(err);
      },
    );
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
      if (position !== undefined) set_cursor(position);
      set_error(null);
      if (known) set_detail(known);
    });
    const reading = read_detail(group_id, true);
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
      const row = row_cache.get(at);
      if (row) near.ask(row.groupId);
    }
  }

  /** Drops a changed group's row and fetches it again at once: its place may be in sight. */
  function forget_group_row(group_id: number): void {
    changes += 1;
    changed_at.set(group_id, changes);
    for (const [position, row] of row_cache) {
      if (row.groupId === group_id) {
        row_cache.delete(position);
        set_rows_version((n) => n + 1);
        void fetch_window(generation(), Math.floor(position / WINDOW_SIZE) * WINDOW_SIZE);
        return;
      }
    }
  }

  function after_change(group_id: number, accounting_source: AccountingSource = "tallies"): void {
    near.changed(group_id);
    forget_group_row(group_id);
    // Before the summaries: after a promotion the report behind the accounting takes a while.
    const at = cursor();
    if (at !== null) read_ahead(at);
    summaries.refresh(accounting_source);
    raise_revision();
  }

  async function step_to_position(position: number): Promise<void> {
    if (position < 0 || position >= visible()) return;
    const row = await row_of(position);
    if (!row) return;
    scroll_to_position(position);
    await open_group(row.groupId, position);
  }

  const next_group = () => step_to_position((cursor() ?? -1) + 1);
  const previous_group = () => {
    const at = cursor();
    return step_to_position(at === null ? visible() - 1 : at - 1);
  };

  async function next_unresolved_group(): Promise<boolean> {
    const total = visible();
    for (let position = (cursor() ?? -1) + 1; position < total; position += 1) {
      const row = await row_of(position);
      if (!row) return false;
      if (!row.hasUserMarks && !row.dismissed) {
        scroll_to_position(position);
        await open_group(row.groupId, position);
        return true;
      }
    }
    toast(NO_UNRESOLVED);
    return false;
  }

  /** A request that answers the group's new detail (mark, pin, dismiss, promote). */
  async function detail_request(send: () => Promise<GroupDetailDto>, group_id: number) {
    near.changed(group_id);
    const current = detail_answers.begin();
    const value = await send();
    return { value, shown: detail_answer(current, group_id, value) };
  }

  async function mark(group_id: number, item_id: number, value: MarkValue): Promise<GroupDetailDto> {
    try {
      const answer = await detail_request(
        () => invoke("set_member_mark", { groupId: group_id, itemId: item_id, mark: value }),
        group_id,
      );
      set_undo_depths(null);
      after_change(group_id);
      return answer.value;
    } catch (err) {
      set_error(err);
      throw err;
    }
  }

  async function pin(group_id: number, item_id: number, pinned: boolean): Promise<void> {
    try {
      await detail_request(() => invoke("pin_member", { groupId: group_id, itemId: item_id, pinned }), group_id);
      after_change(group_id);
      if (pinned) toast(pin_toast(item_id));
    } catch (err) {
      set_error(err);
    }
  }

  async function dismiss(group_id: number, dismissed: boolean): Promise<void> {
    try {
      await detail_request(
        () => invoke(dismissed ? "dismiss_group" : "undismiss_group", { groupId: group_id }),
        group_id,
      );
      after_change(group_id);
      toast(dismiss_toast(group_id, dismissed));
    } catch (err) {
      set_error(err);
    }
  }

  async function promote(group_id: number): Promise<void> {
    if (promoting()) return;
    set_promoting(true);
    try {
      const answer = await detail_request(() => invoke("promote_group", { groupId: group_id }), group_id);
      // A later request for the same group answered with the state before the promotion.
      if (!answer.shown && selected() === group_id) void read_detail(group_id, false);
      after_change(group_id, "report");
    } catch (err) {
      set_error(err);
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
      near.all_changed();
      new_generation();
      summaries.refresh("report");
      raise_revision();
      const open = selected();
      if (open !== null) await read_detail(open, true);
    } catch (err) {
      set_error(err);
    } finally {
      set_promoting(false);
    }
  }

  async function replay(action: "undo" | "redo"): Promise<void> {
    try {
      const change = await invoke(action === "undo" ? "undo_mark" : "redo_mark");
      set_undo_depths({ undo: change.undo_depth, redo: change.redo_depth });
      toast(mark_change_toast(action, change));
      near.changed(change.group_id);
      if (selected() === change.group_id) void read_detail(change.group_id, false);
      after_change(change.group_id);
    } catch (err) {
      toast(mark_change_failure_toast(action, err));
    }
  }

  function reload_list(): void {
    near.all_changed();
    new_generation();
    summaries.refresh("tallies");
    raise_revision();
    const open = selected();
    if (open !== null) void read_detail(open, false);
  }

  const operations: ReviewOperations = {
    open_group: (group_id, position) => void open_group(group_id, position),
    mark,
    pin,
    dismiss,
    promote,
    undo: () => replay("undo"),
    redo: () => replay("redo"),
    reload_list,
    toast,
    show_error: (err) => set_error(err),
    clear_undo_depths: () => set_undo_depths(null),
    review_revision,
    promoting,
    active: () => options.active(),
    set_modal: (close) => set_modal_close(() => close),
    set_folder_role_count: summaries.set_folder_role_count,
  };

  return {
    summary: options.summary,
    operations,
    start,
    // view
    pending,
    search_text,
    apply_view,
    sort_click,
    search_input,
    // list
    visible,
    generation,
    rows_version,
    row_cache: row_cache as ReadonlyMap<number, WindowRow>,
    fetch_positions,
    row_of,
    set_scroller(to_position: (position: number) => void, to_top: () => void) {
      scroll_to_position = to_position;
      scroll_to_top = to_top;
    },
    // selection
    selected,
    cursor,
    detail,
    error,
    set_error,
    open_group,
    step_to_position,
    next_group,
    previous_group,
    next_unresolved_group,
    // actions
    mark,
    pin,
    dismiss,
    promote,
    promote_all,
    undo: () => replay("undo"),
    redo: () => replay("redo"),
    reload_list,
    toast,
    toast_text,
    // screen values
    ...layout,
    decision: summaries.decision,
    accounting: summaries.accounting,
    dismissals: summaries.dismissals,
    rollup: summaries.rollup,
    capabilities: summaries.capabilities,
    undo_depths,
    review_revision,
    promoting,
    folder_role_count: summaries.folder_role_count,
    modal_close,
  };
}

export type ReviewState = ReturnType<typeof create_review_state>;
