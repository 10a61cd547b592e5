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

  it("keeps the file name of a long path in sight and the whole path on hover", async () => {
    const folder = `/home/ana/Photos/${"a very long folder name/".repeat(8)}`;
    fake.on("removals_view", () => ({ total_rows: 1, rows: [{ ...row(1, 0), path: `${folder}IMG_0001.png` }] }));
    sized_elements();
    mount();
    await flush();
    const path = page.root.querySelector<HTMLElement>(".removals-grid.list-row .path-cut")!;
    expect(path.title).toBe(`${folder}IMG_0001.png`);
    expect(path.querySelector(".path-folder")!.textContent).toBe(folder);
    expect(path.querySelector(".path-name")!.textContent).toBe("IMG_0001.png");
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
