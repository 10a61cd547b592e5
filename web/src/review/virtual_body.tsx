// The body of a virtual list: as tall as every row together, holding one absolutely placed row
// element per item the virtualiser shows. Rows have a fixed height, or grow and are measured.
//
// Row elements are recycled: a row element stays in its slot (the item's index modulo the number
// of items shown), so scrolling by a few rows rebuilds only the rows that came into sight, and a
// fling across thousands of rows updates the existing row elements in place instead of building
// new ones every frame.
import type { VirtualItem } from "@tanstack/solid-virtual";
import { createMemo, Index, type JSX } from "solid-js";

export interface VirtualBodyProps {
  items: VirtualItem[];
  total_size: number;
  /** One row element for the item in a slot; the item changes as the slot is reused. */
  children(item: () => VirtualItem): JSX.Element;
}

/** Each item at the slot its index falls in; the virtualiser's items are consecutive indexes. */
export function slot_items(items: readonly VirtualItem[]): VirtualItem[] {
  const slots = new Array<VirtualItem>(items.length);
  for (const item of items) slots[item.index % items.length] = item;
  return slots;
}

export function VirtualBody(props: VirtualBodyProps) {
  const slots = createMemo(() => slot_items(props.items));
  return (
    <div class="list-body" style={{ height: `${props.total_size}px` }}>
      <Index each={slots()}>{(item) => props.children(item)}</Index>
    </div>
  );
}

/** The placement of a row of the given height at its item's offset. */
export function row_style(item: VirtualItem, height: number): JSX.CSSProperties {
  return { height: `${height}px`, transform: `translateY(${item.start}px)` };
}

/** The placement of a row at least `height` tall that grows to hold its text (the virtualiser measures it). */
export function grown_row_style(item: VirtualItem, height: number): JSX.CSSProperties {
  return { "min-height": `${height}px`, transform: `translateY(${item.start}px)` };
}
