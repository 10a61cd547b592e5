// The Groups list's rows: the visible count, the row cache (outside the reactive graph;
// `rows_version` re-renders) and the window fetching behind it. A generation, raised by every new
// view or bulk change, keeps the answers of windows asked for before it out of the cache.
import { createSignal } from "solid-js";
import { read_group_window, type WindowRow } from "./group_window";
import { WINDOW_SIZE } from "./view_state";

const window_start = (position: number) => Math.floor(position / WINDOW_SIZE) * WINDOW_SIZE;

export function create_group_rows(initial_visible: number) {
  const [visible, set_visible] = createSignal(initial_visible);
  const [generation, set_generation] = createSignal(0);
  const [rows_version, set_rows_version] = createSignal(0);
  const row_cache = new Map<number, WindowRow>();
  const in_flight = new Set<string>();
  const flight_key = (gen: number, start: number) => `${gen}:${start}`;

  // Changed groups, by group id: the number of their latest change. A window asked for before
  // that change carries the group's row as it was: that row is not kept, and is asked for again.
  let changes = 0;
  const changed_at = new Map<number, number>();

  /** Scrolls the shown list so that a position is centred (set by the list being shown). */
  let scroll_to_position: (position: number) => void = () => {};
  let scroll_to_top: () => void = () => {};

  /** Empties the cache and raises the generation: every window is asked for again. */
  function new_generation(): void {
    set_generation((g) => g + 1);
    row_cache.clear();
    in_flight.clear();
    changed_at.clear();
    set_rows_version((n) => n + 1);
  }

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
      const start = window_start(position);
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
    const asked = changes;
    try {
      const page = await read_group_window(window_start(position), WINDOW_SIZE);
      if (!store_page(gen, page.start, WINDOW_SIZE, page.rows, asked)) return null;
      return row_cache.get(position) ?? null;
    } catch (err) {
      console.error("[grid] keyboard fetch failed", err);
      return null;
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

  return {
    visible,
    set_visible,
    generation,
    rows_version,
    row_cache: row_cache as ReadonlyMap<number, WindowRow>,
    new_generation,
    fetch_positions,
    row_of,
    forget_group_row,
    scroll_to_position: (position: number) => scroll_to_position(position),
    scroll_to_top: () => scroll_to_top(),
    /** The list being shown registers how it centres a position and scrolls to its top. */
    set_scroller(to_position: (position: number) => void, to_top: () => void) {
      scroll_to_position = to_position;
      scroll_to_top = to_top;
    },
  };
}

export type GroupRows = ReturnType<typeof create_group_rows>;
