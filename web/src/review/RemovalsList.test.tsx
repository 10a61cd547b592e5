// The Removals tab on a fake review: loading, its sorts, reloading on a review change, an older
// load's answer dropped, and where its rows stand after every reload.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeBridge } from "../testing/fake_bridge";
import type { RemovalsViewDto } from "../native/review_records";
import { RemovalsList, type RemovalsListProps } from "./RemovalsList";
import { createSignal } from "solid-js";
import { settle } from "../testing/settle";
import { no_resize_observer, test_container } from "../testing/test_container";
import { recorded } from "../testing/native_fixtures";
import { FakeResizeObserver, lay_out } from "../testing/resize_observer";

const page = test_container();
let fake: FakeBridge;

const flush = () => settle(6);

function row(i: number, delta: number) {
  return {
    group_id: 100 + i,
    item_id: i,
    path: `/p/${i}.jpg`,
    size_bytes: 1024,
    mtime_ns: 0,
    keeper_path: "/p/keeper.jpg",
    keeper_size_bytes: 1024 + delta,
    delta_bytes: delta,
  };
}

beforeEach(() => {
  no_resize_observer();
  fake = new FakeBridge().install();
});

function mount(library_root = "/home/ana/Photos") {
  const [revision, set_revision] = createSignal(0);
  const opened: (number | undefined)[][] = [];
  const state: RemovalsListProps = {
    library_root,
    review_revision: revision,
    accounting: () => null,
    open_group: (id: number, position?: number) => {
      opened.push([id, position]);
      return Promise.resolve();
    },
  };
  page.render(() => <RemovalsList {...state} />);
  return { set_revision, opened };
}

/** Gives every element a size, so that the virtual list draws rows in jsdom. */
function sized_elements() {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(400);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
}

const sorts = () => fake.calls.filter((c) => c.cmd === "removals_view").map((c) => c.args.sort);

describe("Removals list", () => {
  it("loads sorted by size, counts, and turns the size sort on a second click", async () => {
    fake.on("removals_view", () => ({ total_rows: 3, rows: [row(1, 0), row(2, 1536), row(3, -1024)] }));
    mount();
    await flush();
    expect(fake.calls[0].args).toEqual({ start: 0, count: 100, sort: "SizeDesc" });
    expect(page.root.textContent).toContain("3 marked files");
    expect(page.root.textContent).toContain("3.0 KB in 3 loaded rows");
    expect(page.root.textContent).toContain("… reclaimable total");
    const header = (label: string) =>
      [...page.root.querySelectorAll<HTMLButtonElement>(".sort-header button")].find((b) => b.textContent!.startsWith(label))!;
    header("Size").click();
    await flush();
    header("Size").click();
    header("Path").click();
    header("Δ vs keeper").click();
    header("Group").click();
    await flush();
    expect(sorts()).toEqual(["SizeDesc", "SizeAsc", "SizeDesc", "PathAsc", "DeltaDesc", "GroupId"]);
  });

  it("reloads when the review changes; an older load's answer is dropped", async () => {
    const first = deferred<RemovalsViewDto>();
    fake.on("removals_view", () => first.promise);
    const { set_revision } = mount();
    await flush();
    fake.on("removals_view", () => ({ total_rows: 1, rows: [row(7, 0)] }));
    set_revision(1);
    await flush();
    first.resolve({ total_rows: 50, rows: [row(1, 0), row(2, 0)] });
    await flush();
    expect(page.root.textContent).toMatch(/^1 marked file(?!s)/);
    expect(page.root.textContent).toContain("1.0 KB in 1 loaded row");
    expect(fake.calls).toHaveLength(2);
  });

  it("shows the folders below the library's and the file name whole, in a row that grows; the whole path on hover", async () => {
    // Seven copies of one long name, told apart only by folders deep inside the library.
    const deep = "Urlaub 2019 am See mit der ganzen Familie und den Nachbarn/";
    const name = "Sonnenuntergang über dem Steg, Blick nach Westen 0101.jpg";
    const copies = Array.from({ length: 7 }, (_, i) => ({
      ...row(i, 0),
      path: `/home/ana/Photos/${deep}Sicherung ${i + 1}/${name}`,
      keeper_path: `/home/ana/Photos/${deep}${name}`,
    }));
    fake.on("removals_view", () => ({ total_rows: copies.length, rows: copies }));
    sized_elements();
    mount();
    await flush();
    const rows = [...page.root.querySelectorAll<HTMLElement>(".removals-grid.list-row")];
    expect(rows).toHaveLength(7);
    rows.forEach((shown, i) => {
      const [path, keeper] = shown.querySelectorAll<HTMLElement>(".path-apart");
      expect(path.title).toBe(copies[i].path);
      expect(path.classList.contains("path-apart-wrap")).toBe(true);
      // Only the library's start gives way ("…/" in the style sheet; in the text, at no width).
      expect(path.querySelector(".path-given-up")!.textContent).toBe("/home/ana/");
      expect(path.querySelector(".path-after-given-up")!.textContent).toBe(`Photos/${deep}Sicherung ${i + 1}/`);
      expect(path.querySelector(".path-name")!.textContent).toBe(name);
      expect(path.textContent).toBe(copies[i].path);
      expect(keeper.title).toBe(copies[i].keeper_path);
      expect(keeper.querySelector(".path-after-given-up")!.textContent).toBe(`Photos/${deep}`);
      // A row is measured once drawn, not held to one line's height.
      expect(shown.style.height).toBe("");
      expect(shown.style.minHeight).toBe("34px");
    });
  });

  it("shows the keeper minus this file: a removal larger than its keeper is negative", async () => {
    // A 7.3 MB file whose keeper has 4.6 MB.
    const removal = { ...row(1, 0), size_bytes: 7_654_604, keeper_size_bytes: 4_823_449, delta_bytes: -2_831_155 };
    fake.on("removals_view", () => ({ total_rows: 2, rows: [removal, row(2, 1536)] }));
    sized_elements();
    mount();
    await flush();
    const deltas = [...page.root.querySelectorAll<HTMLElement>(".list-row [class^=delta-]")];
    expect(deltas.map((d) => [d.textContent, d.className])).toEqual([
      ["−2.7 MB", "delta-clay"],
      ["+1.5 KB", "delta-keep"],
    ]);
    expect(deltas[0].title).toBe("keeper 4.6 MB − this 7.3 MB");
  });
});

// The layout a window would give a row: one line, at the row's least height, or two when a path
// is long enough to wrap.
const ONE_LINE = 34;
const TWO_LINES = 52;
const WRAPS_AT = 60;
const drawn_height = (element: HTMLElement) => {
  if (!element.classList.contains("removals-row")) return 0;
  const paths = [...element.querySelectorAll(".path-apart")].map((path) => path.textContent!.length);
  return Math.max(0, ...paths) > WRAPS_AT ? TWO_LINES : ONE_LINE;
};

const LIBRARY = "/home/user/Pictures/library";

/** The recorded marked files, those at the positions in `long` moved into a folder deep enough to wrap. */
function removals(long: number[], folder: string): RemovalsViewDto {
  const view = recorded<RemovalsViewDto>("removals_view");
  long.forEach((i) => (view.rows[i].path = view.rows[i].path.replace(`${LIBRARY}/`, `${LIBRARY}/${folder}/`)));
  return view;
}

/** The drawn rows in the order of their positions. */
const drawn_rows = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>(".removals-row")].sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index));

/**
 * Every drawn row as [position, top] and the list's height as ["end", height]; and where they
 * should be: each row below the rows above it as they are drawn.
 */
function placement(root: HTMLElement) {
  const rows = drawn_rows(root);
  const translate = (row: HTMLElement) => Number(/translateY\((-?[\d.]+)px\)/.exec(row.style.transform)![1]);
  const shown: [number | "end", number][] = rows.map((row) => [Number(row.dataset.index), translate(row)]);
  const expected: [number | "end", number][] = [];
  let top = 0;
  for (const row of rows) {
    expected.push([Number(row.dataset.index), top]);
    top += drawn_height(row);
  }
  shown.push(["end", Number.parseFloat(root.querySelector<HTMLElement>(".list-body")!.style.height)]);
  expected.push(["end", top]);
  return { shown, expected };
}

const DEEP = "copied from the old laptop in the summer/";
const OTHER_DEEP = "backup of the family camera, second disk/";

// A reload drops every measured height. A row element left drawn at its position whose height did
// not change is never reported by the ResizeObserver again: it would count as one line while
// drawn as two, and the row below would overprint it. The reply here comes before any frame, as
// a fast native reply does, so no "loading…" row is ever measured in between.
describe.each<[string, (list: { set_revision(n: number): void; root: HTMLElement }) => void]>([
  ["the review changes", (list) => list.set_revision(1)],
  [
    "the sort changes",
    (list) => [...list.root.querySelectorAll<HTMLButtonElement>(".sort-header button")].find((b) => b.textContent!.startsWith("Path"))!.click(),
  ],
])("Removals rows loaded again when %s, the reply there before the window measured anything", (_trigger, reload) => {
  it.each<[string, RemovalsViewDto, RemovalsViewDto]>([
    ["the same rows", removals([0, 2, 5], DEEP), removals([0, 2, 5], DEEP)],
    ["other rows, each position as tall as before", removals([0, 2, 5], DEEP), removals([0, 2, 5], OTHER_DEEP)],
    ["rows of two lines now one and of one now two", removals([0, 2, 5], DEEP), removals([1, 3, 4], DEEP)],
    ["fewer rows", removals([0, 2, 5], DEEP), { total_rows: 4, rows: removals([0, 2, 5], DEEP).rows.slice(0, 4) }],
  ])("%s: every row stands where the rows above it end, as they are drawn", async (_name, before, after) => {
    lay_out(drawn_height);
    sized_elements();
    let reply = before;
    fake.on("removals_view", () => reply);
    const { set_revision } = mount(LIBRARY);
    await flush();
    FakeResizeObserver.settle();
    const first = placement(page.root);
    expect(first.shown).toHaveLength(before.rows.length + 1);
    expect(first.shown).toEqual(first.expected);

    reply = after;
    reload({ set_revision, root: page.root });
    await flush();
    FakeResizeObserver.settle();
    const second = placement(page.root);
    expect(drawn_rows(page.root).map((row) => row.querySelector<HTMLElement>(".path-apart")!.title)).toEqual(after.rows.map((row) => row.path));
    expect(second.shown).toEqual(second.expected);
  });
});
