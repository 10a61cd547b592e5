import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeBridge, Rejection } from "../testing/fake_bridge";
import { set_transport } from "../native/bridge";
import { demo_group, FakeReview } from "../testing/fake_review";
import { window_of } from "../testing/window_bytes";
import { settle } from "../testing/settle";
import type { GroupDetailDto, PromoteAllDto } from "../native/review_records";
import { create_review_state } from "./review_state";
import { flat_review_state, type FlatReviewState as ReviewState } from "../testing/review_state_flat";
import type { HeaderStats } from "./header_stats";
import { recorded, recorded_accounting, recorded_report } from "../testing/native_fixtures";

const SUMMARY = {
  groups: 1000,
  skipped_invalid: 0,
  dismissed: 0,
  stale_dismissals: 0,
  files_scanned: null,
  files_considered: 3000,
  unreadable_folders: 0,
  unreadable_folder_paths: [],
  dismissed_before_rescan: 0,
  dismissed_before_rescan_group_ids: [],
};

let dispose: () => void = () => {};
let fake: FakeBridge;
let model: FakeReview;

function build(): ReviewState {
  return createRoot((d) => {
    dispose = d;
    return flat_review_state(create_review_state({ summary: SUMMARY, active: () => true, report_header_stats: () => {} }));
  });
}

beforeEach(() => {
  fake = new FakeBridge().install();
  model = new FakeReview(1000).install(fake);
  localStorage.clear();
});

afterEach(() => {
  dispose();
  set_transport(null);
  vi.useRealTimers();
});

describe("late detail answers", () => {
  const cases: [string, (state: ReviewState) => Promise<unknown>, string][] = [
    ["pin", (state) => state.pin(1, demo_group(1).members[0].item_id, true), "pin_member"],
    ["dismiss", (state) => state.dismiss(1, true), "dismiss_group"],
    ["promote", (state) => state.promote(1), "promote_group"],
    ["mark", (state) => state.mark(1, demo_group(1).members[0].item_id, "keep"), "set_member_mark"],
  ];
  it.each(cases)("%s on A, then B opens, then A's answer: B stays shown", async (_name, act, cmd) => {
    const state = build();
    await state.open_group(1);
    expect(state.detail()?.group_id).toBe(1);
    // The answer for A is held back until B has opened.
    const gate = deferred<void>();
    const model_bridge = new FakeBridge();
    model.install(model_bridge);
    fake.on(cmd, async (args) => {
      await gate.promise;
      return (JSON.parse(String(await model_bridge.post({ cmd, args }))) as { v: unknown }).v;
    });
    const pending = act(state).catch(() => {});
    await state.open_group(2);
    expect(state.detail()?.group_id).toBe(2);
    gate.resolve();
    await pending;
    await settle();
    expect(state.detail()?.group_id).toBe(2);
    expect(state.selected()).toBe(2);
    // The refreshes still ran for A.
    expect(state.review_revision()).toBeGreaterThan(0);
  });

  it("an older group_detail answer does not replace a newer one for the same group", async () => {
    const state = build();
    const first = deferred<GroupDetailDto>();
    fake.on("group_detail", () => first.promise);
    const opening = state.open_group(3);
    fake.on("group_detail", (args) => ({ ...demo_group(Number(args.groupId)), promoted: true }));
    await state.open_group(3);
    first.resolve(demo_group(3));
    await opening;
    expect(state.detail()?.promoted).toBe(true);
  });
});

describe("window fetching", () => {
  it("an older generation's answer neither stores rows nor clears the current request for that start", async () => {
    const state = build();
    await settle();
    const replies: ReturnType<typeof deferred<Uint8Array>>[] = [];
    fake.on("group_window", () => {
      const reply = deferred<Uint8Array>();
      replies.push(reply);
      return reply.promise;
    });
    state.fetch_positions([5]);
    expect(replies).toHaveLength(1);
    await state.apply_view({ tier_filter: "Verified" });
    state.fetch_positions([5]);
    expect(replies).toHaveLength(2);
    replies[0].resolve(window_of(0, 100, 1000));
    await settle();
    expect(state.row_cache.size).toBe(0);
    // The current generation's request is still in flight: no second request for start 0.
    state.fetch_positions([7]);
    expect(replies).toHaveLength(2);
    replies[1].resolve(window_of(0, 100, 1000));
    await settle();
    expect(state.row_cache.get(7)?.groupId).toBe(7);
  });

  it("stores rows at the reply's clamped start and takes no more than asked", async () => {
    const state = build();
    await settle();
    const asked: number[] = [];
    fake.on("group_window", (args) => {
      asked.push(Number(args.start));
      // A reply clamped to start 900 with 150 rows.
      return window_of(900, 150, 1000);
    });
    state.fetch_positions([950]);
    await settle();
    expect(asked).toEqual([900]);
    expect(state.row_cache.get(900)?.groupId).toBe(900);
    expect(state.row_cache.get(999)?.groupId).toBe(999);
    expect(state.row_cache.size).toBe(100);
  });

  it("asks each window start once, and ignores positions past the count", async () => {
    const state = build();
    await settle();
    const asked: number[] = [];
    fake.on("group_window", (args) => {
      asked.push(Number(args.start));
      return window_of(Number(args.start), 100, 1000);
    });
    state.fetch_positions([0, 1, 99, 100, 250, 1000, -1]);
    state.fetch_positions([3, 101]);
    await settle();
    expect(asked).toEqual([0, 100, 200]);
    state.fetch_positions([5]);
    expect(asked).toEqual([0, 100, 200]);
  });

  it("a failed window logs and is asked again on the next render", async () => {
    const state = build();
    await settle();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("group_window", () => new Uint8Array([1, 2, 3, 4]));
    state.fetch_positions([0]);
    await settle();
    expect(error).toHaveBeenCalledWith("[grid] window fetch failed", expect.anything());
    fake.on("group_window", () => window_of(0, 100, 1000));
    state.fetch_positions([0]);
    await settle();
    expect(state.row_cache.get(0)?.groupId).toBe(0);
    error.mockRestore();
  });
});

describe("applying a view", () => {
  it("sort clicks send the list each time, also an empty one", async () => {
    const state = build();
    await settle();
    const sent: unknown[] = [];
    fake.on("group_view", (args) => {
      sent.push((args.view as { sort: unknown }).sort);
      return { visible_groups: 1000, view_revision: sent.length };
    });
    await state.sort_click("WastedBytes", false);
    await state.sort_click("WastedBytes", false);
    await state.sort_click("Bytes", true);
    expect(sent).toEqual([[], [["WastedBytes", "Asc"]], [["WastedBytes", "Asc"], ["Bytes", "Asc"]]]);
  });

  it("a refused view snaps the controls back and shows the error; the count stays", async () => {
    const state = build();
    await settle();
    vi.spyOn(console, "error").mockImplementation(() => {});
    await state.apply_view({ tier_filter: "Similar" });
    const visible = state.visible();
    fake.on("group_view", () => {
      throw new Rejection({ kind: "InvalidArgument", message: "no such folder" });
    });
    expect(await state.apply_view({ folder_id: 99 })).toBe(false);
    expect(state.pending().folder_id).toBeNull();
    expect(state.pending().tier_filter).toBe("Similar");
    expect(state.visible()).toBe(visible);
    expect(state.error()).toMatchObject({ kind: "InvalidArgument", message: "no such folder" });
  });

  it("the path search waits 300 ms, sends the normalised text, and sends nothing for a text typed and cleared", async () => {
    vi.useFakeTimers();
    const state = build();
    await vi.advanceTimersByTimeAsync(0);
    const sent: unknown[] = [];
    fake.on("group_view", (args) => {
      sent.push((args.view as { path_query: unknown }).path_query);
      return { visible_groups: 5, view_revision: 1 };
    });
    state.search_input(" \\\\?\\sca");
    await vi.advanceTimersByTimeAsync(200);
    state.search_input(" \\\\?\\scans");
    await vi.advanceTimersByTimeAsync(299);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    // A folder named `\\?\scans` is searched for as typed.
    expect(sent).toEqual(["\\\\?\\scans"]);
    expect(state.visible()).toBe(5);
    state.search_input("x");
    await vi.advanceTimersByTimeAsync(100);
    state.search_input("\\\\?\\scans ");
    await vi.advanceTimersByTimeAsync(400);
    expect(sent).toEqual(["\\\\?\\scans"]);
  });
});

describe("list actions", () => {
  it("undo and redo toasts, depths, and the toast's 4.5 s", async () => {
    vi.useFakeTimers();
    const state = build();
    await vi.advanceTimersByTimeAsync(0);
    await state.undo();
    expect(state.toast_text()).toBe("Nothing to undo");
    const item = demo_group(3).members[1].item_id;
    await state.mark(3, item, "remove");
    await state.undo();
    expect(state.toast_text()).toBe(`Undid: member #${item} in group #3 → cleared · 0 to undo / 1 to redo`);
    expect(state.undo_depths()).toEqual({ undo: 0, redo: 1 });
    await vi.advanceTimersByTimeAsync(4000);
    await state.redo();
    expect(state.toast_text()).toBe(`Redid: member #${item} in group #3 → Remove · 1 to undo / 0 to redo`);
    await vi.advanceTimersByTimeAsync(4499);
    expect(state.toast_text()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(state.toast_text()).toBeNull();
    await state.mark(3, item, null);
    expect(state.undo_depths()).toBeNull();
  });

  it("a refused mark shows the error and is passed back", async () => {
    const state = build();
    await state.open_group(0);
    const [a, b] = demo_group(0).members;
    await state.mark(0, a.item_id, "remove");
    await expect(state.mark(0, b.item_id, "remove")).rejects.toMatchObject({ kind: "LeaveOneViolation" });
    expect(state.error()).toMatchObject({ kind: "LeaveOneViolation" });
    expect(state.detail()?.members.find((m) => m.item_id === b.item_id)?.mark).toBeNull();
  });

  it("next unresolved skips marked and dismissed groups, and says when none is left", async () => {
    const state = build();
    await settle();
    model.set_mark(0, demo_group(0).members[0].item_id, "keep");
    await fake.post({ cmd: "dismiss_group", args: { groupId: 1 } });
    expect(await state.next_unresolved_group()).toBe(true);
    expect(state.selected()).toBe(2);
    expect(state.cursor()).toBe(2);
    await state.step_to_position(999);
    expect(await state.next_unresolved_group()).toBe(false);
    expect(state.toast_text()).toBe("No unresolved groups after this one");
  });

  it("j and k step through positions; previous without a cursor is the last", async () => {
    const state = build();
    await settle();
    await state.previous_group();
    expect(state.cursor()).toBe(999);
    await state.next_group();
    expect(state.cursor()).toBe(999);
    await state.previous_group();
    expect([state.cursor(), state.selected()]).toEqual([998, 998]);
  });

  it("reload_list raises the generation and the revision and re-reads the open group", async () => {
    const state = build();
    await state.open_group(4);
    const generation = state.generation();
    const revision = state.review_revision();
    const before = fake.calls.length;
    state.reload_list();
    await settle();
    expect(state.generation()).toBe(generation + 1);
    expect(state.review_revision()).toBe(revision + 1);
    // The view is computed again too: a rule or a role can take groups into it or out of it.
    expect(fake.names().slice(before).sort()).toEqual([
      "decision_summary",
      "dismissal_summary",
      "group_detail",
      "group_view",
      "report_accounting",
    ]);
  });
});

describe("reading the neighbours' details ahead", () => {
  /** Group details from now on wait for `gate`; answers the groups asked. */
  function hold_details(gate: Promise<void>): number[] {
    const asked: number[] = [];
    fake.on("group_detail", async (args) => {
      asked.push(Number(args.groupId));
      await gate;
      return model.group(Number(args.groupId));
    });
    return asked;
  }

  async function open_first(state: ReviewState): Promise<void> {
    state.fetch_positions([0]);
    await settle();
    await state.next_group();
    await settle();
  }

  it("j and k show the next group in the same change as the selection, before any answer", async () => {
    const state = build();
    await open_first(state);
    expect(state.selected()).toBe(0);
    const gate = deferred<void>();
    const asked = hold_details(gate.promise);
    void state.next_group();
    await Promise.resolve();
    expect([state.selected(), state.detail()?.group_id]).toEqual([1, 1]);
    const shown = state.detail();
    // The fresh answer is the same detail: nothing is drawn anew.
    gate.resolve();
    await settle();
    expect(state.detail()).toBe(shown);
    // Back with k: the group left is known too.
    void state.previous_group();
    await Promise.resolve();
    expect([state.selected(), state.detail()?.group_id]).toEqual([0, 0]);
    await settle();
    expect(asked).toContain(2);
  });

  it("a detail read ahead before its group changed is not shown; the fresh answer is", async () => {
    const state = build();
    state.fetch_positions([0]);
    await settle();
    const old = deferred<GroupDetailDto>();
    const later = deferred<void>();
    let calls = 0;
    fake.on("group_detail", async (args) => {
      const id = Number(args.groupId);
      calls += 1;
      // The read ahead of group 1 answers the state before the mark below.
      if (id === 1 && calls === 2) return old.promise;
      if (calls > 2) await later.promise;
      return model.group(id);
    });
    await state.next_group();
    expect(state.selected()).toBe(0);
    const before = model.group(1);
    const removed = before.members[1].item_id;
    const stale = structuredClone(before);
    await state.operations.mark(1, removed, "remove");
    old.resolve(stale);
    await settle();
    void state.next_group();
    await Promise.resolve();
    expect(state.selected()).toBe(1);
    expect(state.detail()?.group_id).toBe(0);
    later.resolve();
    await settle();
    expect(state.detail()?.group_id).toBe(1);
    expect(state.detail()?.members.find((m) => m.item_id === removed)?.mark).toBe("Remove");
  });

  it("a rule or role change forgets every detail read ahead", async () => {
    const state = build();
    await open_first(state);
    state.reload_list();
    state.fetch_positions([0]);
    await settle();
    const gate = deferred<void>();
    hold_details(gate.promise);
    void state.next_group();
    await Promise.resolve();
    expect([state.selected(), state.detail()?.group_id]).toEqual([1, 0]);
    gate.resolve();
    await settle();
    expect(state.detail()?.group_id).toBe(1);
  });
});

describe("a changed group's row", () => {
  it.each<[string, (state: ReviewState, item: number) => unknown, number, number]>([
    ["a mark", (state, item) => state.operations.mark(3, item, "remove"), 3, 1000],
    // The view is computed again: the dismissed group leaves it, and the next one takes its place.
    ["a dismissal", (state) => state.operations.dismiss(3, true), 4, 999],
  ])("is fetched again after %s, without a scroll", async (_name, change, at_3, visible) => {
    const state = build();
    await state.apply_view({});
    state.fetch_positions([0]);
    await settle();
    expect(state.row_cache.get(3)?.markedRemoveCount).toBe(0);
    let scrolled_to_top = 0;
    state.set_scroller(
      () => {},
      () => (scrolled_to_top += 1),
    );
    await change(state, demo_group(3).members[1].item_id);
    await settle();
    state.fetch_positions([0]);
    await settle();
    const row = state.row_cache.get(3);
    expect(row).toBeDefined();
    expect(row!.groupId).toBe(at_3);
    expect(state.visible()).toBe(visible);
    expect(scrolled_to_top).toBe(0);
  });

  it("is the only row asked for again: the other rows in sight stay as they were drawn", async () => {
    const state = build();
    await state.apply_view({});
    state.fetch_positions([0]);
    await settle();
    const before = new Map(state.row_cache);
    const first_call = fake.calls.length;
    await state.operations.mark(3, demo_group(3).members[1].item_id, "remove");
    await settle();
    const windows = fake.calls.slice(first_call).filter((call) => call.cmd === "group_window");
    expect(windows.map((call) => call.args)).toEqual([{ start: 3, count: 1 }]);
    expect(state.row_cache.get(3)?.markedRemoveCount).toBe(1);
    for (const [position, row] of before) {
      if (position !== 3) expect(state.row_cache.get(position)).toBe(row);
    }
  });

  it("a window asked for before the change does not put the old row back", async () => {
    const state = build();
    await state.apply_view({});
    const old_window = model.group_window(0, 100);
    const before = deferred<Uint8Array>();
    const windows = [before.promise];
    fake.on("group_window", (args) => windows.shift() ?? model.group_window(Number(args.start), Number(args.count)));
    state.fetch_positions([0]);
    await state.operations.mark(3, demo_group(3).members[1].item_id, "remove");
    await settle();
    before.resolve(old_window);
    await settle();
    expect(state.row_cache.get(3)?.markedRemoveCount).toBe(1);
    expect(state.row_cache.get(4)?.markedRemoveCount).toBe(0);
  });
});

describe("Verify all identical", () => {
  // A press with nothing to check is the recorded one with every group dismissed, less those.
  const nothing_identical = () => ({ ...recorded<PromoteAllDto>("promote_all", "all_dismissed"), groups_dismissed: 0 });
  it.each<[string, () => PromoteAllDto, RegExp]>([
    ["nothing looks identical", nothing_identical, /^No group looks identical, so none could be checked byte for byte: /],
    ["files not read", () => recorded("promote_all", "unreadable_checked"), /^1 file could not be read when checked — scan again to check it$/],
    ["all dismissed", () => recorded("promote_all", "all_dismissed"), /^Nothing was left to check: the 3 groups that look identical are dismissed /],
  ])("says what it did: %s", async (_name, reply, shown) => {
    fake.on("promote_all", reply);
    const state = build();
    await state.promote_all();
    expect(state.toast_text()).toMatch(shown);
  });
});

describe("header figures", () => {
  function build_reporting(stats: HeaderStats[]): ReviewState {
    return createRoot((d) => {
      dispose = d;
      return flat_review_state(
        create_review_state({ summary: SUMMARY, active: () => true, report_header_stats: (s) => stats.push(s) }),
      );
    });
  }
  const report_with = (ready: number, verify: number) =>
    recorded_report({ reclaimable_bytes: ready, needs_verification_bytes: verify });
  const tallies_with = (ready: number, verify: number) =>
    recorded_accounting({ reclaimable_bytes: ready, needs_verification_bytes: verify });
  /** Both sources answer these figures from now on. */
  function answer_figures(ready: number, verify: number): void {
    fake.on("export_report", () => report_with(ready, verify));
    fake.on("report_accounting", () => tallies_with(ready, verify));
  }

  it("the review opens with the report's figures", async () => {
    const stats: HeaderStats[] = [];
    fake.on("export_report", () => report_with(7000, 300));
    fake.on("report_accounting", () => tallies_with(1, 1));
    const state = build_reporting(stats);
    state.start();
    await settle();
    expect(stats.at(-1)).toEqual({ readyBytes: 7000, needsVerifyBytes: 300 });
    expect(fake.names()).not.toContain("report_accounting");
  });

  // The whole report builds the executable plan and re-reads every planned file; after an
  // ordinary change only the back end's tallies are read, and only a promotion reads the report.
  it.each<[string, "report_accounting" | "export_report", (state: ReviewState) => unknown]>([
    ["a hand mark", "report_accounting", (state) => state.operations.mark(1, demo_group(1).members[1].item_id, "remove")],
    ["a pin", "report_accounting", (state) => state.operations.pin(1, demo_group(1).members[0].item_id, true)],
    ["a dismissal", "report_accounting", (state) => state.operations.dismiss(1, true)],
    ["an undo", "report_accounting", (state) => state.operations.undo()],
    ["a rule or folder role (the list reloaded)", "report_accounting", (state) => state.operations.reload_list()],
    ["a promotion", "export_report", (state) => state.operations.promote(2)],
    ["Verify all identical", "export_report", (state) => state.promote_all()],
  ])("are read again after %s, from %s", async (_name, source, change) => {
    const stats: HeaderStats[] = [];
    answer_figures(0, 0);
    const state = build_reporting(stats);
    state.start();
    await settle();
    expect(stats.at(-1)).toEqual({ readyBytes: 0, needsVerifyBytes: 0 });
    model.set_mark(2, demo_group(2).members[1].item_id, "remove");
    // Only the expected source knows the new figures.
    answer_figures(1, 1);
    if (source === "report_accounting") fake.on("report_accounting", () => tallies_with(0, 27_600_000));
    else fake.on("export_report", () => report_with(0, 27_600_000));
    const before = fake.calls.length;
    await change(state);
    await settle();
    expect(stats.at(-1)).toEqual({ readyBytes: 0, needsVerifyBytes: 27_600_000 });
    const other = source === "report_accounting" ? "export_report" : "report_accounting";
    expect(fake.names().slice(before)).toContain(source);
    expect(fake.names().slice(before)).not.toContain(other);
  });

  it("an answer arriving after the screen is gone reports nothing", async () => {
    const stats: HeaderStats[] = [];
    const state = build_reporting(stats);
    state.start();
    await settle();
    const late = deferred<unknown>();
    fake.on("report_accounting", () => late.promise);
    await state.operations.mark(1, demo_group(1).members[1].item_id, "remove");
    const reported = stats.length;
    dispose();
    late.resolve(tallies_with(5000, 0));
    await settle();
    expect(stats).toHaveLength(reported);
  });

  it("the newest answer wins; the list is not held up by them", async () => {
    const stats: HeaderStats[] = [];
    const state = build_reporting(stats);
    state.start();
    await settle();
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const answers = [first.promise, second.promise];
    fake.on("report_accounting", () => answers.shift());
    await state.operations.mark(1, demo_group(1).members[1].item_id, "remove");
    await state.operations.mark(3, demo_group(3).members[1].item_id, "remove");
    const page = await state.row_of(0);
    expect(page).not.toBeNull();
    second.resolve(tallies_with(5000, 0));
    await settle();
    first.resolve(tallies_with(1000, 0));
    await settle();
    expect(stats.at(-1)).toEqual({ readyBytes: 5000, needsVerifyBytes: 0 });
  });
});
