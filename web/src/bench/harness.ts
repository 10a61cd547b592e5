// The measurement workload: selects and scans the measurement library, reads every group window,
// samples details and thumbnails, drives the thumbnail loader as the contact sheet does, flings
// through the list, and hands one JSON report to `bench_report` (after which the process ends).
// This is the workload's entry point: main.tsx loads it only for a measurement run, and nothing
// of the interface imports it.
import { invoke, listen } from "../native/bridge";
import { CommandFailure } from "../native/command_error";
import { read_group_window, type WindowRow } from "../review/group_window";
import { thumb_url } from "../review/image_urls";
import { thumbnail_loader, type ThumbnailLoader } from "../review/thumbnail_loader";
import { mark_stage } from "./stage_lines";
import { statistics } from "./stats";
import { json_or_text } from "../util/format_error";
import { with_time_limit } from "./time_limit";

export const WINDOW_SIZE = 100;
export const COMMAND_LIMIT_MS = 10_000;
export const SCAN_LIMIT_MS = 600_000;
export const PROBE_LIMIT_MS = 5_000;
export const THUMB_PROBES = 50;
export const CONTACT_PAINT_BOUND = 22;
export const STRESS_FLINGS = 200;
export const FLING_STRIDE = 137;
export const STRESS_PAUSE_MS = 250;
export const DETAIL_STEP = 1000;

export const STAGES = ["listen", "select", "scan", "windows", "details", "thumbs", "contact", "scrollstress", "report"] as const;

/** Loads one image outside the loader; answers "load", "error" or "timeout". */
export type ImageProbe = (url: string, limit_ms: number) => Promise<"load" | "error" | "timeout">;

export interface HarnessDeps {
  loader: ThumbnailLoader;
  probe: ImageProbe;
  now(): number;
  /** Where a report that could not be handed over is shown. */
  show_failure(text: string): void;
}

const probe_image: ImageProbe = (url, limit_ms) =>
  new Promise((resolve) => {
    const image = new Image();
    const timer = setTimeout(() => finish("timeout"), limit_ms);
    function finish(outcome: "load" | "error" | "timeout") {
      clearTimeout(timer);
      image.onload = null;
      image.onerror = null;
      resolve(outcome);
    }
    image.decoding = "async";
    image.onload = () => finish(image.naturalWidth > 0 && image.naturalHeight > 0 ? "load" : "error");
    image.onerror = () => finish("error");
    image.src = url;
  });

function show_in_document(text: string): void {
  const pre = document.createElement("pre");
  pre.className = "bench-failure";
  pre.textContent = text;
  (document.getElementById("root") ?? document.body).replaceChildren(pre);
}

export function default_deps(): HarnessDeps {
  return { loader: thumbnail_loader, probe: probe_image, now: () => performance.now(), show_failure: show_in_document };
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function representatives(rows: WindowRow[]): number[] {
  return rows.slice(0, CONTACT_PAINT_BOUND).flatMap((row) => row.repItemIds);
}

function window_starts(total: number): number[] {
  const starts: number[] = [];
  for (let start = 0; start < total; start += WINDOW_SIZE) starts.push(start);
  return starts;
}

function heap_bytes(): number | null {
  const memory = (performance as unknown as { memory?: { usedJSHeapSize?: unknown } }).memory;
  return typeof memory?.usedJSHeapSize === "number" ? memory.usedJSHeapSize : null;
}

/** Runs the workload once and reports; never builds the user interface. */
export async function run_workload(deps: HarnessDeps = default_deps()): Promise<void> {
  const progress: Record<string, unknown> = { stage: "init" };
  const enter = (stage: (typeof STAGES)[number]) => {
    progress.stage = stage;
    mark_stage(stage);
  };
  const timed = async <T>(durations: number[], work: () => Promise<T>): Promise<T> => {
    const began = deps.now();
    const value = await work();
    durations.push(deps.now() - began);
    return value;
  };

  try {
    enter("listen");
    let progress_ticks = 0;
    let heard: (groups: number) => void = () => undefined;
    const completed = new Promise<number>((resolve) => (heard = resolve));
    await listen("scan-progress", () => {
      progress_ticks += 1;
    });
    await listen("scan-complete", (payload) => {
      const groups: unknown = payload?.groups;
      heard(typeof groups === "number" ? groups : 0);
    });

    enter("select");
    const library = String(await invoke("bench_library"));
    progress.library = library;
    await with_time_limit(invoke("select_library", { root: library }), COMMAND_LIMIT_MS, "select_library");

    enter("scan");
    const scan_began = deps.now();
    await with_time_limit(invoke("start_scan", { discardReview: null }), COMMAND_LIMIT_MS, "start_scan");
    const total_groups = await with_time_limit(completed, SCAN_LIMIT_MS, "scan_complete_event");
    const scan_ms = Math.round(deps.now() - scan_began);
    progress.total_groups = total_groups;
    const starts = window_starts(total_groups);

    enter("windows");
    const window_fetch: number[] = [];
    let rows_fetched = 0;
    let max_resident_rows = 0;
    for (const start of starts) {
      const page = await timed(window_fetch, () =>
        with_time_limit(read_group_window(start, WINDOW_SIZE), COMMAND_LIMIT_MS, `group_window@${start}`),
      );
      rows_fetched += page.rows.length;
      max_resident_rows = Math.max(max_resident_rows, page.rows.length);
      progress.windows_done = window_fetch.length;
    }

    enter("details");
    const detail_fetch: number[] = [];
    for (let id = 0; id < total_groups; id += DETAIL_STEP) {
      await timed(detail_fetch, () =>
        with_time_limit(invoke("group_detail", { groupId: id }), COMMAND_LIMIT_MS, `group_detail@${id}`),
      );
    }

    enter("thumbs");
    const thumb_fetch: number[] = [];
    let thumb_loads = 0;
    let thumb_errors = 0;
    let thumb_timeouts = 0;
    for (let item = 1; item <= THUMB_PROBES; item += 1) {
      const outcome = await timed(thumb_fetch, () => deps.probe(thumb_url(item), PROBE_LIMIT_MS));
      if (outcome === "load") thumb_loads += 1;
      else if (outcome === "error") thumb_errors += 1;
      else thumb_timeouts += 1;
    }

    enter("contact");
    const loader = deps.loader;
    loader.reset_peak();
    const contact_pass = async (label: string, durations: number[]) => {
      let loads = 0;
      let errors = 0;
      for (const start of starts) {
        await timed(durations, async () => {
          const page = await with_time_limit(read_group_window(start, WINDOW_SIZE), COMMAND_LIMIT_MS, `${label}@${start}`);
          const outcomes = await Promise.all(representatives(page.rows).map((id) => loader.enqueue(thumb_url(id)).done));
          for (const ok of outcomes) {
            if (ok) loads += 1;
            else errors += 1;
          }
        });
      }
      return { loads, errors };
    };
    const contact_window: number[] = [];
    const cold = await contact_pass("contact_window", contact_window);
    const contact_peak_concurrent_decodes = loader.peak_concurrency();
    progress.contact_windows = contact_window.length;
    const contact_window_warm: number[] = [];
    const warm = await contact_pass("warm", contact_window_warm);

    enter("scrollstress");
    const cancelled_before = loader.cancelled_count();
    const stress_began = deps.now();
    let stress_max_queue_depth = 0;
    const span = Math.max(1, total_groups - WINDOW_SIZE);
    for (let i = 0; i < STRESS_FLINGS; i += 1) {
      const start = (i * FLING_STRIDE) % span;
      const page = await with_time_limit(read_group_window(start, WINDOW_SIZE), COMMAND_LIMIT_MS, `stress@${i}`);
      const entries = representatives(page.rows).map((id) => loader.enqueue(thumb_url(id)));
      stress_max_queue_depth = Math.max(stress_max_queue_depth, loader.queue_length());
      for (const entry of entries) entry.cancel();
    }
    await pause(STRESS_PAUSE_MS);
    const stress_ms = Math.round(deps.now() - stress_began);
    progress.stress_ms = stress_ms;

    enter("report");
    const report = {
      library,
      library_is_mock: library.startsWith("mock://"),
      total_groups,
      scan_ms,
      progress_ticks,
      rows_fetched,
      max_resident_rows,
      window_size: WINDOW_SIZE,
      window_fetch: statistics(window_fetch),
      detail_fetch: statistics(detail_fetch),
      thumb_fetch: statistics(thumb_fetch),
      contact_window: statistics(contact_window),
      contact_thumb_loads: cold.loads,
      contact_thumb_errors: cold.errors,
      contact_peak_concurrent_decodes,
      contact_concurrency_cap: 6,
      contact_window_warm: statistics(contact_window_warm),
      contact_thumb_loads_warm: warm.loads,
      stress_flings: STRESS_FLINGS,
      stress_max_queue_depth,
      stress_cancelled: loader.cancelled_count() - cancelled_before,
      stress_queue_depth_after: loader.queue_length(),
      stress_ms,
      contact_paint_bound: CONTACT_PAINT_BOUND,
      thumb_loads,
      thumb_errors,
      thumb_timeouts,
      js_heap_bytes: heap_bytes(),
      user_agent: navigator.userAgent,
    };
    await invoke("bench_report", { report: JSON.stringify(report, null, 2) });
  } catch (err) {
    progress.error = err instanceof Error && !(err instanceof CommandFailure) ? err.message : json_or_text(err);
    const text = JSON.stringify(progress, null, 2);
    try {
      await invoke("bench_report", { report: text });
    } catch (report_err) {
      // Nothing will end the process now: say so in the window rather than leave it blank.
      deps.show_failure(`The measurement report could not be written: ${json_or_text(report_err)}\n\n${text}`);
    }
  }
}
