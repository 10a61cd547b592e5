// The virtual list body: every shown item gets one placed row, and row elements are reused by
// slot, so a small scroll keeps the rows still in sight and a jump rebuilds no element.
import type { VirtualItem } from "@tanstack/solid-virtual";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { slot_items, VirtualBody } from "./virtual_body";

const HEIGHT = 20;

function items(first: number, count: number): VirtualItem[] {
  return Array.from({ length: count }, (_, k) => {
    const index = first + k;
    return { key: index, index, start: index * HEIGHT, end: (index + 1) * HEIGHT, size: HEIGHT, lane: 0 };
  });
}

let dispose: () => void = () => undefined;
afterEach(() => dispose());

function mount(first: number, count: number) {
  const container = document.createElement("div");
  const [shown, set_shown] = createSignal(items(first, count));
  let built = 0;
  dispose = render(
    () => (
      <VirtualBody items={shown()} total_size={1000 * HEIGHT}>
        {(item) => {
          built += 1;
          return <div class="row" data-index={item().index} style={{ transform: `translateY(${item().start}px)` }} />;
        }}
      </VirtualBody>
    ),
    container,
  );
  const row = (index: number) => container.querySelector<HTMLElement>(`.row[data-index="${index}"]`);
  const indexes = () => [...container.querySelectorAll<HTMLElement>(".row")].map((r) => Number(r.dataset.index)).sort((a, b) => a - b);
  return { container, set_shown, row, indexes, built: () => built };
}

describe("virtual list body", () => {
  it("puts each of a run of consecutive items in its own slot", () => {
    for (const [first, count] of [
      [0, 1],
      [0, 7],
      [13, 7],
      [49_990, 10],
    ]) {
      const slots = slot_items(items(first, count));
      expect(slots.map((item) => item.index).sort((a, b) => a - b)).toEqual(items(first, count).map((i) => i.index));
    }
    expect(slot_items([])).toEqual([]);
  });

  it("is as tall as the whole list and places one row per shown item", () => {
    const { container, indexes } = mount(10, 6);
    expect(container.querySelector<HTMLElement>(".list-body")!.style.height).toBe(`${1000 * HEIGHT}px`);
    expect(indexes()).toEqual([10, 11, 12, 13, 14, 15]);
    expect(container.querySelector<HTMLElement>('.row[data-index="12"]')!.style.transform).toBe(`translateY(${12 * HEIGHT}px)`);
  });

  it("keeps the rows still in sight on a small scroll and reuses every row on a jump", () => {
    const view = mount(0, 6);
    const kept = view.row(3);
    view.set_shown(items(2, 6));
    expect(view.indexes()).toEqual([2, 3, 4, 5, 6, 7]);
    expect(view.row(3)).toBe(kept);
    expect(view.row(7)!.style.transform).toBe(`translateY(${7 * HEIGHT}px)`);

    view.set_shown(items(40_000, 6));
    expect(view.indexes()).toEqual([40_000, 40_001, 40_002, 40_003, 40_004, 40_005]);
    expect(view.built()).toBe(6);
  });
});
