// A scrolling list of fixed-height rows that builds only the rows in sight (plus a margin), so a
// list of tens of thousands of lines paints as fast as a short one.
import { createMemo, createSignal, For, type JSX } from "solid-js";

export interface VirtualRowsProps {
  count: number;
  row_height: number;
  /** Height of the scroll box when the list is longer than it. */
  max_height: number;
  row(index: number): JSX.Element;
  label?: string;
  class?: string;
}

const MARGIN_ROWS = 8;

export function VirtualRows(props: VirtualRowsProps) {
  const [top, set_top] = createSignal(0);
  const box_height = () => Math.min(props.count * props.row_height, props.max_height);
  const shown = createMemo(() => {
    const first = Math.max(0, Math.floor(top() / props.row_height) - MARGIN_ROWS);
    const last = Math.min(props.count, Math.ceil((top() + props.max_height) / props.row_height) + MARGIN_ROWS);
    const indexes: number[] = [];
    for (let i = first; i < last; i += 1) indexes.push(i);
    return indexes;
  });
  return (
    <div
      class={`virtual-rows ${props.class ?? ""}`}
      role="list"
      aria-label={props.label}
      style={{ height: `${box_height()}px` }}
      onScroll={(event) => set_top(event.currentTarget.scrollTop)}
    >
      <div class="virtual-rows-body" style={{ height: `${props.count * props.row_height}px` }}>
        <For each={shown()}>
          {(index) => (
            <div
              class="virtual-row"
              role="listitem"
              style={{ top: `${index * props.row_height}px`, height: `${props.row_height}px` }}
            >
              {props.row(index)}
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
