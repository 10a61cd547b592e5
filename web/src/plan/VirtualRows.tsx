// A scrolling list that builds only the rows in sight (plus a margin), so a list of tens of
// thousands of lines paints as fast as a short one. A row is at least `row_height` tall and grows
// to show all of its text: rows are measured once drawn, and a row not drawn yet counts as
// `row_height`.
//
// A height belongs to the text its row held when it was measured. When the list is given other
// rows (`content` or `count` changes) every height is dropped and the rows drawn are measured again
// at once: a row element that stays drawn at its index and keeps its size is never reported by the
// ResizeObserver again, so waiting for it would leave that row at `row_height`, overprinted by the
// row below.
import { createEffect, createMemo, createSignal, For, on, onCleanup, type JSX } from "solid-js";

export interface VirtualRowsProps {
  count: number;
  /** What the rows hold: a new value (by identity) means any row may hold other text now. */
  content: unknown;
  row_height: number;
  /** Height of the scroll box when the list is longer than it. */
  max_height: number;
  row(index: number): JSX.Element;
  label?: string;
  class?: string;
}

const MARGIN_ROWS = 8;

/** The top of every row and, last, the bottom of the list, from the measured heights. */
export function row_offsets(count: number, row_height: number, measured: ReadonlyMap<number, number>): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i += 1) offsets[i + 1] = offsets[i] + (measured.get(i) ?? row_height);
  return offsets;
}

/** The rows that overlap [top, top + height), widened by the margin on both sides. */
export function rows_in_sight(offsets: Float64Array, top: number, height: number, margin: number): [number, number] {
  const count = offsets.length - 1;
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle + 1] <= top) low = middle + 1;
    else high = middle;
  }
  let last = low;
  while (last < count && offsets[last] < top + height) last += 1;
  return [Math.max(0, low - margin), Math.min(count, last + margin)];
}

export function VirtualRows(props: VirtualRowsProps) {
  const [top, set_top] = createSignal(0);
  const measured = new Map<number, number>();
  const [measure_count, set_measure_count] = createSignal(0);
  // The row elements in the document now: at most the rows in sight and their margin.
  const drawn = new Set<HTMLElement>();

  /** Takes the row's height as laid out now; answers whether it differs from the one held. */
  const measure = (element: HTMLElement): boolean => {
    const index = Number(element.dataset.index);
    if (!element.isConnected || index >= props.count) return false;
    const height = element.getBoundingClientRect().height;
    if (height <= 0 || measured.get(index) === height) return false;
    measured.set(index, height);
    return true;
  };

  createEffect(
    on(
      () => [props.count, props.content],
      () => {
        // An effect runs after the rows drawn were given their new text, so what is read here is
        // the new rows' layout (one layout for all of them: nothing is written between the reads).
        measured.clear();
        for (const element of drawn) measure(element);
        set_measure_count((n) => n + 1);
      },
      { defer: true },
    ),
  );
  const offsets = createMemo(() => {
    measure_count();
    return row_offsets(props.count, props.row_height, measured);
  });
  const box_height = () => Math.min(offsets()[props.count], props.max_height);
  const shown = createMemo(() => {
    const [first, last] = rows_in_sight(offsets(), top(), props.max_height, MARGIN_ROWS);
    const indexes: number[] = [];
    for (let i = first; i < last; i += 1) indexes.push(i);
    return indexes;
  });

  const observer =
    typeof ResizeObserver === "undefined"
      ? null
      : new ResizeObserver((entries) => {
          let changed = false;
          for (const entry of entries) if (measure(entry.target as HTMLElement)) changed = true;
          if (changed) set_measure_count((n) => n + 1);
        });
  onCleanup(() => observer?.disconnect());

  return (
    <div
      class={`virtual-rows ${props.class ?? ""}`}
      role="list"
      aria-label={props.label}
      style={{ height: `${box_height()}px` }}
      onScroll={(event) => set_top(event.currentTarget.scrollTop)}
    >
      <div class="virtual-rows-body" style={{ height: `${offsets()[props.count]}px` }}>
        <For each={shown()}>
          {(index) => (
            <div
              class="virtual-row"
              role="listitem"
              data-index={index}
              ref={(element) => {
                drawn.add(element);
                observer?.observe(element);
                onCleanup(() => {
                  drawn.delete(element);
                  observer?.unobserve(element);
                });
              }}
              style={{ top: `${offsets()[index]}px`, "min-height": `${props.row_height}px` }}
            >
              {props.row(index)}
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
