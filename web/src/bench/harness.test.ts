// The measurement workload, driven through the fake bridge.
import { demo_group } from "../testing/fake_review";
import { afterEach, describe, expect, it, vi } from "vitest";
import { statistics } from "./stats";
import { run_workload, type HarnessDeps } from "./harness";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import { set_transport } from "../native/bridge";
import { ThumbnailLoader } from "../review/thumbnail_loader";
import { window_of } from "../testing/window_bytes";

afterEach(() => {
  set_transport(null);
  vi.useRealTimers();
});

describe("statistics", () => {
  it.each<[string, number[], object]>([
    ["empty", [], { count: 0, min_ms: 0, mean_ms: 0, p50_ms: 0, p95_ms: 0, max_ms: 0 }],
    ["1..10 shuffled", [7, 3, 10, 1, 5, 9, 2, 8, 6, 4], { count: 10, min_ms: 1, mean_ms: 5.5, p50_ms: 6, p95_ms: 10, max_ms: 10 }],
    ["one value", [4], { count: 1, min_ms: 4, mean_ms: 4, p50_ms: 4, p95_ms: 4, max_ms: 4 }],
  ])("%s", (_name, values, stats) => {
    expect(statistics(values)).toEqual(stats);
  });
});

/** A native side with `groups` groups whose scan completes inside start_scan's reply. */
function bench_native(groups: number) {
  const fake = new FakeBridge({
    bench_library: () => "mock://Photos",
    bench_mark: () => null,
    select_library: () => ({ root: "mock://Photos", library_id: "lib-1", network_volume: false, no_recycle_bin: null, no_recycle_bin_kind: null, not_remembered: null }),
    start_scan: () => {
      for (let k = 0; k < 3; k += 1) fake.emit("scan-progress", { phase: "scan", scanned: k, total: 3 });
      fake.emit("scan-complete", { groups, files_considered: 9, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] });
      return null;
    },
    group_window: (args) => window_of(args.start as number, args.count as number, groups),
    group_detail: (args) => demo_group(Number(args.groupId)),
    bench_report: () => null,
  });
  return fake.install();
}

function deps(overrides: Partial<HarnessDeps> = {}): HarnessDeps {
  let clock = 0;
  // Every image decodes on the next turn.
  const loader = new ThumbnailLoader((_url, finish) => queueMicrotask(() => finish(true)));
  return {
    loader,
    probe: async () => "load",
    now: () => (clock += 1),
    show_failure: vi.fn(),
    ...overrides,
  };
}

function sent_report(fake: FakeBridge): Record<string, unknown> {
  const reports = fake.calls.filter((call) => call.cmd === "bench_report");
  expect(reports).toHaveLength(1);
  return JSON.parse(reports[0].args.report as string);
}

describe("run_workload", () => {
  it("250 groups: windows, details, flings and the report in its key order", async () => {
    const fake = bench_native(250);
    await run_workload(deps());
    const starts = (label: string) => fake.calls.filter((c) => c.cmd === label).map((c) => c.args.start ?? c.args.groupId);
    const windows = starts("group_window");
    // windows pass, cold contact pass, warm contact pass, then 200 flings
    expect(windows.slice(0, 9)).toEqual([0, 100, 200, 0, 100, 200, 0, 100, 200]);
    expect(windows.slice(9, 14)).toEqual([0, 137, 124, 111, 98]);
    expect(windows).toHaveLength(9 + 200);
    expect(starts("group_detail")).toEqual([0]);
    const marks = fake.calls.filter((c) => c.cmd === "bench_mark").map((c) => c.args.stage);
    expect(marks).toEqual(["listen", "select", "scan", "windows", "details", "thumbs", "contact", "scrollstress", "report"]);
    const report = sent_report(fake);
    expect(Object.keys(report)).toEqual([
      "library", "library_is_mock", "total_groups", "scan_ms", "progress_ticks", "rows_fetched", "max_resident_rows",
      "window_size", "window_fetch", "detail_fetch", "thumb_fetch", "contact_window", "contact_thumb_loads",
      "contact_thumb_errors", "contact_peak_concurrent_decodes", "contact_concurrency_cap", "contact_window_warm",
      "contact_thumb_loads_warm", "stress_flings", "stress_max_queue_depth", "stress_cancelled",
      "stress_queue_depth_after", "stress_ms", "contact_paint_bound", "thumb_loads", "thumb_errors", "thumb_timeouts",
      "js_heap_bytes", "user_agent",
    ]);
    expect(report).toMatchObject({
      library: "mock://Photos",
      library_is_mock: true,
      total_groups: 250,
      progress_ticks: 3,
      rows_fetched: 250,
      max_resident_rows: 100,
      contact_thumb_loads: 22 * 3,
      contact_thumb_errors: 0,
      contact_thumb_loads_warm: 22 * 3,
      contact_peak_concurrent_decodes: 6,
      stress_queue_depth_after: 0,
      thumb_loads: 50,
      js_heap_bytes: null,
    });
    expect((report.window_fetch as { count: number }).count).toBe(3);
    expect((report.thumb_fetch as { count: number }).count).toBe(50);
    // Each fling enqueues 22 thumbnails; six start at once, the other 16 are cancelled waiting.
    expect(report.stress_cancelled).toBe(200 * 16);
    expect(report.stress_max_queue_depth).toBeGreaterThanOrEqual(16);
  });

  it.each([
    [0, [], []],
    [101, [0, 100], [0]],
  ])("%d groups", async (groups, window_starts, detail_ids) => {
    const fake = bench_native(groups);
    await run_workload(deps());
    const windows = fake.calls.filter((c) => c.cmd === "group_window").map((c) => c.args.start);
    const pass = window_starts.length;
    expect(windows.slice(0, 3 * pass)).toEqual([...window_starts, ...window_starts, ...window_starts]);
    // Every fling reads the window at 0.
    expect(new Set(windows.slice(3 * pass))).toEqual(new Set([0]));
    expect(fake.calls.filter((c) => c.cmd === "group_detail").map((c) => c.args.groupId)).toEqual(detail_ids);
    const report = sent_report(fake);
    if (groups === 0) {
      expect(report.window_fetch).toEqual({ count: 0, min_ms: 0, mean_ms: 0, p50_ms: 0, p95_ms: 0, max_ms: 0 });
      expect(report.max_resident_rows).toBe(0);
    }
  });

  it("a window that never answers reports the partial progress with its time-out", async () => {
    vi.useFakeTimers();
    const fake = bench_native(1000);
    fake.on("group_window", (args) => (args.start === 300 ? deferred().promise : window_of(args.start as number, 100, 1000)));
    const done = run_workload(deps());
    await vi.advanceTimersByTimeAsync(10_000);
    await done;
    const report = sent_report(fake);
    expect(report).toEqual({
      stage: "windows",
      library: "mock://Photos",
      total_groups: 1000,
      windows_done: 3,
      error: "timeout after 10000ms in group_window@300",
    });
  });

  it("a scan that never completes fails after 600 s", async () => {
    vi.useFakeTimers();
    const fake = bench_native(10);
    fake.on("start_scan", () => null);
    const done = run_workload(deps());
    await vi.advanceTimersByTimeAsync(600_000);
    await done;
    expect(sent_report(fake)).toMatchObject({ stage: "scan", error: "timeout after 600000ms in scan_complete_event" });
  });

  it("a refused command is reported with its label and JSON", async () => {
    const fake = bench_native(10);
    fake.on("select_library", () => {
      throw new Rejection({ kind: "ExecutionFailed", message: "no" });
    });
    await run_workload(deps());
    expect(sent_report(fake)).toMatchObject({
      stage: "select",
      error: 'select_library: {"kind":"ExecutionFailed","message":"no"}',
    });
  });

  it("a failing final report is written into the document instead of leaving it blank", async () => {
    const fake = bench_native(0);
    fake.on("bench_report", () => {
      throw new Rejection({ kind: "ExecutionFailed", message: "bench report write failed: No space left on device" });
    });
    const show_failure = vi.fn();
    await run_workload(deps({ show_failure }));
    expect(fake.calls.filter((c) => c.cmd === "bench_report")).toHaveLength(2);
    expect(show_failure).toHaveBeenCalledTimes(1);
    expect(show_failure.mock.calls[0][0]).toContain("bench report write failed: No space left on device");
    expect(show_failure.mock.calls[0][0]).toContain('"stage": "report"');
  });
});
