// The Removals tab: every file marked for removal, with its own row cache, windows in flight,
// generation and sort. It loads when it opens, when the sort changes and when the review changes.
// A path shows the folders below the library's folder and its file name whole, wrapping in a row
// that grows to hold them: copies that differ only in a folder are told apart at a glance.
import { createVirtualizer } from "@tanstack/solid-virtual";
import { type Accessor, createEffect, createMemo, createSignal, on, Show } from "solid-js";
import { invoke } from "../native/bridge";
import { format_count } from "../util/format";
import { format_bytes } from "../util/format_bytes";
import { PathApartText } from "../util/PathText";
import { apart_below } from "../util/paths";
import type { Accounting, RemovalRowDto, RemovalsSortKey } from "../native/review_records";
import { delta_text, plural, WINDOW_SIZE } from "./view_state";
import { grown_row_style, VirtualBody } from "./virtual_body";

export const REMOVALS_ROW = 34;
export const REMOVALS_OVERSCAN = 24;

export interface RemovalsListProps {
  /** The library's folder: the start of the paths that gives way to "…/". */
  library_root: string;
  /** Raised after every change of the review: the list loads again. */
  review_revision: Accessor<number>;
  accounting: Accessor<Accounting | null>;
  open_group(group_id: number): void;
}

export function RemovalsList(props: RemovalsListProps) {
  const [sort, set_sort] = createSignal<RemovalsSortKey>("SizeDesc");
  const [total, set_total] = createSignal<number | null>(null);
  const [version, set_version] = createSignal(0);
  const cache = new Map<number, RemovalRowDto>();
  const in_flight = new Set<string>();
  let generation = 0;
  let scroller!: HTMLDivElement;

  const store = (gen: number, start: number, rows: RemovalRowDto[]) => {
    if (gen !== generation) return;
    rows.slice(0, WINDOW_SIZE).forEach((row, i) => cache.set(start + i, row));
    set_version((n) => n + 1);
  };

  function load(): void {
    generation += 1;
    const gen = generation;
    cache.clear();
    in_flight.clear();
    // The rows measured belong to the positions of the last load.
    virtualizer.measure();
    const key = `${gen}:0`;
    in_flight.add(key);
    set_total(null);
    set_version((n) => n + 1);
    invoke("removals_view", { start: 0, count: WINDOW_SIZE, sort: sort() })
      .then(
        (view) => {
          if (gen !== generation) return;
          store(gen, 0, view.rows);
          set_total(view.total_rows);
        },
        (err) => console.error("[removals] fetch failed", err),
      )
      .finally(() => in_flight.delete(key));
  }

  const virtualizer = createVirtualizer({
    get count() {
      return total() ?? 0;
    },
    getScrollElement: () => scroller,
    estimateSize: () => REMOVALS_ROW,
    overscan: REMOVALS_OVERSCAN,
  });

  createEffect(on([sort, props.review_revision], load));


  createEffect(() => {
    version();
    const gen = generation;
    for (const item of virtualizer.getVirtualItems()) {
      if (cache.has(item.index)) continue;
      const start = Math.floor(item.index / WINDOW_SIZE) * WINDOW_SIZE;
      const key = `${gen}:${start}`;
      if (in_flight.has(key)) continue;
      in_flight.add(key);
      invoke("removals_view", { start, count: WINDOW_SIZE, sort: sort() })
        .then(
          (view) => store(gen, start, view.rows),
          (err) => console.error("[removals] window fetch failed", err),
        )
        .finally(() => in_flight.delete(key));
    }
  });

  const loaded = () => {
    version();
    let sum = 0;
    for (const row of cache.values()) sum += row.size_bytes;
    return { sum, count: cache.size };
  };
  const row_at = (index: number) => {
    version();
    return cache.get(index);
  };
  const header = (label: string, key: RemovalsSortKey | null, next: () => RemovalsSortKey) => (
    <button type="button" class="sort-cell" disabled={key === null} onClick={() => set_sort(next())}>
      {label}
      <Show when={key !== null && (sort() === key || (key === "SizeDesc" && sort() === "SizeAsc"))}> ●</Show>
    </button>
  );

  return (
    <div class="list-frame removals">
      <div class="stats small">
        <span>{total() === null ? "…" : `${format_count(total()!)} marked ${plural(total()!, "file")}`}</span>
        <span>
          {format_bytes(loaded().sum)} in {format_count(loaded().count)} {plural(loaded().count, "loaded row")}
        </span>
        <span>
          {props.accounting() ? format_bytes(props.accounting()!.reclaimable_bytes) : "…"} reclaimable total
        </span>
      </div>
      <div class="list-scroll" ref={scroller}>
        <div class="sort-header removals-grid" role="row">
          {header("Path", "PathAsc", () => "PathAsc")}
          {header("Size", "SizeDesc", () => (sort() === "SizeDesc" ? "SizeAsc" : "SizeDesc"))}
          {header("Δ vs keeper", "DeltaDesc", () => "DeltaDesc")}
          <span class="sort-cell">Keeper</span>
          {header("Group", "GroupId", () => "GroupId")}
        </div>
        <VirtualBody items={virtualizer.getVirtualItems()} total_size={virtualizer.getTotalSize()}>
          {(item) => {
            const row_shown = createMemo(() => row_at(item().index));
            let element!: HTMLDivElement;
            // The row element is reused for other positions: it is measured for each one it shows
            // (and again, by the virtualiser's own watch, when its row arrives and it grows).
            createEffect(on(() => item().index, () => virtualizer.measureElement(element)));
            return (
              <div
                class="list-row removals-grid removals-row"
                ref={element}
                data-index={item().index}
                style={grown_row_style(item(), REMOVALS_ROW)}
              >
                <Show when={row_shown()} fallback={<span class="muted">loading…</span>}>
                  {(row) => (
                    <>
                      <PathApartText path={row().path} apart={apart_below(props.library_root, row().path)} wrap />
                      <span>{format_bytes(row().size_bytes)}</span>
                      <span
                        class={row().delta_bytes >= 0 ? "delta-keep" : "delta-clay"}
                        title={`keeper ${format_bytes(row().keeper_size_bytes)} − this ${format_bytes(row().size_bytes)}`}
                      >
                        {delta_text(row().delta_bytes)}
                      </span>
                      <PathApartText
                        path={row().keeper_path}
                        apart={apart_below(props.library_root, row().keeper_path)}
                        wrap
                      />
                      <button
                        type="button"
                        class="link"
                        title="Open this group's detail"
                        onClick={() => props.open_group(row().group_id)}
                      >
                        #{row().group_id}
                      </button>
                    </>
                  )}
                </Show>
              </div>
            );
          }}
        </VirtualBody>
      </div>
    </div>
  );
}
