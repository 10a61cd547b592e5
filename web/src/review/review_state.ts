// The review screen's state and operations, apart from its drawing: the view sent with
// `group_view`, the row cache and window fetching, the selection and its detail, and every action
// with its refreshes. Three guards keep stale answers out: the list generation (window answers),
// the detail request counter with the selected group (detail answers), and the Removals list's
// own generation (kept by that list). The details of the open group's neighbours are read ahead,
// so that j and k show the next group in the frame after the key instead of a round trip later.
import { batch, createSignal } from "solid-js";
import { invoke } from "../native/bridge";
import { create_near_details, same_detail } from "./near_details";
import { accounting_record, report_accounting } from "../native/plan_records";
import type { CapabilitiesDto, DecisionSummary, ScanSummary } from "../native/records";
import type { HeaderStats } from "../shell/shell_state";
import {
  read_detail_collapsed,
  read_split_pct,
  read_view_mode,
  write_detail_collapsed,
  write_split_pct,
  write_view_mode,
  type ViewMode,
} from "../util/storage";
import { read_group_window, type WindowRow } from "./group_window";
import type { ReviewOperations } from "./operations";
import type {
  Accounting,
  DismissalSummaryDto,
  FolderRollupRowDto,
  GroupDetailDto,
  GroupSortKey,
  GroupViewDto,
  MarkValue,
} from "./review_records";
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
  TOAST_MS,
  WINDOW_SIZE,
} from "./view_state";

export type ReviewTab = "groups" | "removals";

/**
 * Where the header's accounting is read from: the whole audit report when the review opens and
 * after a promotion; the back end's tallies alone after any other change, so that a mark does not
 * make the native side build and re-read the executable plan ahead of the commands behind it.
 */
type AccountingSource = "report" | "tallies";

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

  // Selection and detail.
  const [selected, set_selected] = createSignal<number | null>(null);
  const [cursor, set_cursor] = createSignal<number | null>(null);
  const [detail, set_detail] = createSignal<GroupDetailDto | null>(null);
  const [error, set_error] = createSignal<unknown>(null);
  let detail_counter = 0;
  const near = create_near_details();

  // Screen-wide values.
  const [tab, set_tab] = createSignal<ReviewTab>("groups");
  const [view_modes, set_view_modes] = createSignal<Record<ReviewTab, ViewMode>>({
    groups: read_view_mode("groups"),
    removals: read_view_mode("removals"),
  });
  const [split_pct, set_split_pct_signal] = createSignal(read_split_pct());
  const [collapsed, set_collapsed_signal] = createSignal(read_detail_collapsed());
  const [decision, set_decision] = createSignal<DecisionSummary | null>(null);
  const [accounting, set_accounting] = createSignal<Accounting | null>(null);
  const [dismissals, set_dismissals] = createSignal<DismissalSummaryDto | null>(null);
  const [rollup, set_rollup] = createSignal<FolderRollupRowDto[]>([]);
  const [capabilities, set_capabilities] = createSignal<CapabilitiesDto | null>(null);
  const [undo_depths, set_undo_depths] = createSignal<{ undo: number; redo: number } | null>(null);
  const [review_revision, set_review_revision] = createSignal(0);
  const [toast_text, set_toast_text] = createSignal<string | null>(null);
  const [promoting, set_promoting] = createSignal(false);
  const [folder_role_count, set_folder_role_count] = createSignal(0);
  const [modal_close, set_modal_close] = createSignal<(() => void) | null>(null);
  let toast_timer: ReturnType<typeof setTimeout> | undefined;

  /** Scrolls the shown list so that a position is centred (set by the list being shown). */
  let scroll_to_position: (position: number) => void = () => {};
  let scroll_to_top: () => void = () => {};

  const raise_revision = () => set_review_revision((n) => n + 1);

  function toast(text: string): void {
    clearTimeout(toast_timer);
    set_toast_text(text);
    toast_timer = setTimeout(() => set_toast_text(null), TOAST_MS);
  }

  function report_stats(): void {
    if (decision() === null) return;
    const acc = accounting();
    options.report_header_stats({
      readyBytes: acc ? acc.reclaimable_bytes : null,
      needsVerifyBytes: acc ? acc.needs_verification_bytes : null,
    });
  }

  // Every change that moves the header's figures asks for them again; answers come back in any
  // order, so each kind keeps only the answer to its newest question. Nothing waits on them.
  let summary_asked = 0;
  let dismissals_asked = 0;
  let accounting_asked = 0;

  function refresh_summaries(source: AccountingSource): void {
    const summary_ask = ++summary_asked;
    invoke("decision_summary").then(
      (value) => {
        if (summary_ask !== summary_asked) return;
        set_decision(value);
        report_stats();
      },
      (err) => console.error("[grid] decision summary failed", err),
    );
    const dismissals_ask = ++dismissals_asked;
    invoke("dismissal_summary").then(
      (value) => dismissals_ask === dismissals_asked && set_dismissals(value),
      (err) => console.error("[grid] dismissal summary failed", err),
    );
    void refresh_accounting(source);
  }

  function refresh_accounting(source: AccountingSource): Promise<void> {
    const ask = ++accounting_asked;
    const asked =
      source === "report"
        ? invoke("export_report", { format: "Json" }).then(report_accounting)
        : invoke("report_accounting").then(accounting_record);
    return asked.then(
      (value) => {
        if (ask !== accounting_asked) return;
        set_accounting(value);
        report_stats();
      },
      (err) => {
        if (ask !== accounting_asked) return;
        set_accounting(null);
        console.error("[grid] accounting failed", err);
      },
    );
  }

  function refresh_folder_roles(): void {
    invoke("list_folder_roles").then(
      (rows) => set_folder_role_count(Array.isArray(rows) ? rows.length : 0),
      (err) => console.error("[grid] list folder roles failed", err),
    );
  }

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
    invoke("folder_rollup").then(set_rollup, (err) =>
      console.error("[grid] folder rollup failed", err),
    );
    refresh_folder_roles();
    invoke("capabilities").then(set_capabilities, (err) =>
      console.error("[grid] capabilities failed", err),
    );
    refresh_summaries("report");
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
    if (stale) void fetch_rows(gen, start, count);
    return true;
  }

  function fetch_window(gen: number, start: number): Promise<void> {
    return fetch_rows(gen, start, WINDOW_SIZE);
  }

  function fetch_rows(gen: number, start: number, count: number): Promise<void> {
    const asked = changes;
    return read_group_window(start, count).then(
      (page) => void store_page(gen, page.start, count, page.rows, asked),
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
  function detail_answer(counter: number, group_id: number, value: GroupDetailDto): boolean {
    if (counter !== detail_counter || selected() !== group_id) return false;
    // The same detail again (the re-read of a group shown from the read-ahead) draws nothing anew.
    if (!same_detail(detail(), value)) set_detail(value);
    return true;
  }

  function read_detail(group_id: number, show_failure: boolean): Promise<void> {
    detail_counter += 1;
    const counter = detail_counter;
    const asked = near.now();
    return invoke("group_detail", { groupId: group_id }).then(
      (value) => {
        near.put(group_id, value, asked);
        detail_answer(counter, group_id, value);
      },
      (err) => {
        if (!show_failure || counter !== detail_counter || selected() !== group_id) return;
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

  /**
   * Drops a changed group's row and fetches that row again at once: its place may be in sight.
   * Only the one row: the view's order holds until the next view, so no other row moved, and a
   * whole window would redraw every row in sight for one change.
   */
  function forget_group_row(group_id: number): void {
    changes += 1;
    changed_at.set(group_id, changes);
    for (const [position, row] of row_cache) {
      if (row.groupId === group_id) {
        row_cache.delete(position);
        set_rows_version((n) => n + 1);
        void fetch_rows(generation(), position, 1);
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
    refresh_summaries(accounting_source);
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
    detail_counter += 1;
    const counter = detail_counter;
    const value = await send();
    return { value, shown: detail_answer(counter, group_id, value) };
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
      refresh_summaries("report");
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
    refresh_summaries("tallies");
    raise_revision();
    const open = selected();
    if (open !== null) void read_detail(open, false);
  }

  function set_view_mode(mode: ViewMode): void {
    const current = tab();
    write_view_mode(current, mode);
    set_view_modes((modes) => ({ ...modes, [current]: mode }));
  }

  function set_split_pct(value: number): void {
    const clamped = Math.min(80, Math.max(25, value));
    set_split_pct_signal(clamped);
    write_split_pct(clamped);
  }

  function set_collapsed(hidden: boolean): void {
    set_collapsed_signal(hidden);
    write_detail_collapsed(hidden);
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
    set_folder_role_count,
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
    tab,
    set_tab,
    view_mode: () => view_modes()[tab()],
    set_view_mode,
    split_pct,
    set_split_pct,
    collapsed,
    set_collapsed,
    decision,
    accounting,
    dismissals,
    rollup,
    capabilities,
    undo_depths,
    review_revision,
    promoting,
    folder_role_count,
    modal_close,
  };
}

export type ReviewState = ReturnType<typeof create_review_state>;
