// The Removals tab on a fake review: loading, its sorts, reloading on a review change, and an
// older load's answer dropped.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeBridge } from "../testing/fake_bridge";
import type { RemovalsViewDto } from "../native/review_records";
import { RemovalsList, type RemovalsListProps } from "./RemovalsList";
import { createSignal } from "solid-js";
import { settle } from "../testing/settle";
import { no_resize_observer, test_container } from "../testing/test_container";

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

function mount() {
  const [revision, set_revision] = createSignal(0);
  const opened: (number | undefined)[][] = [];
  const state: RemovalsListProps = {
    library_root: "/home/ana/Photos",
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
