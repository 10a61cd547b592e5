// The plan's scrolling list: which rows are in sight, where each row stands, and that every row
// stands where the rows above it end after the list is given other rows, whatever their text.
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeResizeObserver, lay_out } from "../testing/resize_observer";
import { test_container } from "../testing/test_container";
import { row_offsets, rows_in_sight, VirtualRows } from "./VirtualRows";

const page = test_container();

describe("row offsets and the rows in sight", () => {
  it("every row's top is the sum of the heights above it, a row not measured counting as the row height", () => {
    const offsets = row_offsets(4, 24, new Map([[1, 40], [3, 56]]));
    expect([...offsets]).toEqual([0, 24, 64, 88, 144]);
  });

  it.each<[string, number, number, [number, number]]>([
    ["at the top", 0, 48, [0, 2]],
    ["a row partly in sight counts, one just below does not", 30, 48, [1, 3]],
    ["in the middle", 64, 24, [2, 3]],
    ["past the end", 500, 48, [4, 4]],
  ])("%s", (_name, top, height, expected) => {
    const offsets = row_offsets(4, 24, new Map([[1, 40], [3, 56]]));
    expect(rows_in_sight(offsets, top, height, 0)).toEqual(expected);
  });

  it("the margin widens the rows in sight on both sides, within the list", () => {
    const offsets = row_offsets(100, 24, new Map());
    expect(rows_in_sight(offsets, 24 * 50, 24 * 2, 8)).toEqual([42, 60]);
    expect(rows_in_sight(offsets, 0, 24 * 2, 8)).toEqual([0, 10]);
  });
});

// The layout a window would give: a row of more than 40 characters wraps to a second line.
const LINE = 24;
const TWO_LINES = 40;
const laid_out_height = (text: string) => (text.length > 40 ? TWO_LINES : LINE);

beforeEach(() => lay_out((element) => (element.classList.contains("virtual-row") ? laid_out_height(element.textContent ?? "") : 0)));
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const LONG_HEAD = `Verified — keeps /photos/${"holiday ".repeat(6)}/IMG_0001.jpg (marked Keep)`;
const long_removal = (n: number) => `/photos/${"backup ".repeat(6)}/IMG_000${n}.jpg (9.1 KB, human)`;
const short_removal = (n: number) => `/p/IMG_000${n}.jpg (9.1 KB, human)`;
const SHORT_HEAD = "Verified — keeps /p/IMG_0002.jpg";

/** Every drawn row as [index, top], and where it should stand: below the rows above it, as laid out. */
function placement(root: HTMLElement, texts: string[]) {
  const rows = [...root.querySelectorAll<HTMLElement>(".virtual-row")].sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index));
  const expected: [number, number][] = [];
  let top = 0;
  texts.forEach((text, index) => {
    expected.push([index, top]);
    top += laid_out_height(text);
  });
  return {
    shown: rows.map((row) => [Number(row.dataset.index), Number.parseFloat(row.style.top)]),
    expected: expected.slice(0, rows.length),
    texts: rows.map((row) => row.textContent),
  };
}

describe("rows given other rows", () => {
  it.each<[string, string[], string[]]>([
    ["built again: the same rows, a new list of them", [LONG_HEAD, short_removal(1), SHORT_HEAD, short_removal(3)], [LONG_HEAD, short_removal(1), SHORT_HEAD, short_removal(3)]],
    [
      "fewer rows, the first head the same",
      [LONG_HEAD, long_removal(1), short_removal(2), SHORT_HEAD, short_removal(4), short_removal(5)],
      [LONG_HEAD, long_removal(1), SHORT_HEAD, short_removal(4)],
    ],
    [
      "more rows, the first head the same",
      [LONG_HEAD, short_removal(1), SHORT_HEAD],
      [LONG_HEAD, short_removal(1), long_removal(2), SHORT_HEAD, long_removal(4), short_removal(5)],
    ],
    ["as many rows, a head of one line now two", [SHORT_HEAD, short_removal(1), SHORT_HEAD], [LONG_HEAD, short_removal(1), SHORT_HEAD]],
    ["as many rows, a head of two lines now one", [LONG_HEAD, long_removal(1), SHORT_HEAD], [SHORT_HEAD, long_removal(1), LONG_HEAD]],
  ])("%s: every row stands where the rows above it end", (_name, before, after) => {
    const [texts, set_texts] = createSignal(before);
    page.render(() => (
      <VirtualRows
        count={texts().length}
        content={texts()}
        row_height={LINE}
        max_height={1000}
        row={(i) => <span>{texts()[i]}</span>}
      />
    ));
    FakeResizeObserver.flush();
    const first = placement(page.root, before);
    expect(first.shown).toEqual(first.expected);

    set_texts([...after]);
    FakeResizeObserver.flush();
    const second = placement(page.root, after);
    expect(second.texts).toEqual(after);
    expect(second.shown).toEqual(second.expected);
  });
});
