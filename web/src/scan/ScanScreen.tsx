// The scan screen: progress from the scan events, Abort with a 15-second watchdog, and the hand-over
// of the scan's summary when it completes (or the failure view when it does not).
import { createSignal, onCleanup, onMount, Show } from "solid-js";
import { invoke } from "../native/bridge";
import type { NoTrashKind, ScanProgressDto, ScanSummary } from "../native/records";
import { set_image_epoch } from "../util/image_epoch";
import { format_count } from "../util/format";
import { format_error } from "../util/format_error";
import { clean_up_advice } from "../util/no_trash";
import { ScanFeed, type ScanEvent } from "./scan_feed";
import { read_progress, scan_summary, scan_total } from "./scan_summary";

export const ABORT_WATCHDOG_MS = 15_000;

/** The progress line until the scan's first progress event arrives. */
export const STARTING_LINE = "scan: starting…";

export const STILL_STOPPING = "Still stopping — the scan hasn't confirmed yet. You can press Abort again.";

export function scan_percent(progress: ScanProgressDto): number {
  return Math.round((progress.scanned / Math.max(1, progress.total)) * 100);
}

export function progress_line(progress: ScanProgressDto): string {
  return `${progress.phase}: ${format_count(progress.scanned)} / ${format_count(progress.total)} (${scan_percent(progress)}%)`;
}

export interface ScanScreenProps {
  /** Events heard since before the scan started; null opens new subscriptions. */
  feed: ScanFeed | null;
  network_volume: boolean;
  no_recycle_bin: string | null;
  /** Why the library's photos cannot go to the trash, as a kind; null when they can. */
  no_recycle_bin_kind: NoTrashKind | null;
  on_complete(summary: ScanSummary): void;
  on_back(): void;
}

export function ScanScreen(props: ScanScreenProps) {
  const [progress, set_progress] = createSignal<ScanProgressDto>({ phase: "scan", scanned: 0, total: 1 });
  const [heard_progress, set_heard_progress] = createSignal(false);
  const [failure, set_failure] = createSignal<string | null>(null);
  const [aborting, set_aborting] = createSignal(false);
  const [abort_error, set_abort_error] = createSignal<string | null>(null);
  const [still_stopping, set_still_stopping] = createSignal(false);
  let closed = false;
  let live = true;
  let last_total: number | null = null;
  let watchdog: ReturnType<typeof setTimeout> | undefined;

  const clear_watchdog = () => {
    if (watchdog !== undefined) clearTimeout(watchdog);
    watchdog = undefined;
  };

  const on_event = (event: ScanEvent) => {
    if (closed || !live) return;
    if (event.name === "scan-progress") {
      const next = read_progress(event.payload);
      if (!next) return;
      set_progress(next);
      set_heard_progress(true);
      last_total = scan_total(last_total, next);
    } else if (event.name === "scan-complete") {
      live = false;
      clear_watchdog();
      set_image_epoch(String(Date.now()));
      props.on_complete(scan_summary(event.payload, last_total));
    } else {
      live = false;
      clear_watchdog();
      const message: unknown = event.payload?.message;
      set_failure(typeof message === "string" ? message : "the scan failed");
    }
  };

  let feed: ScanFeed | null = null;
  onMount(() => {
    const given = props.feed;
    if (given) {
      feed = given;
      given.attach(on_event);
      return;
    }
    void ScanFeed.open().then((opened) => {
      if (closed) {
        opened.close();
        return;
      }
      feed = opened;
      opened.attach(on_event);
    });
  });
  onCleanup(() => {
    closed = true;
    live = false;
    clear_watchdog();
    feed?.close();
  });

  const abort = async () => {
    if (aborting() || closed || !live) return;
    set_aborting(true);
    set_abort_error(null);
    set_still_stopping(false);
    try {
      await invoke("cancel_scan");
      if (closed || !live) return;
      clear_watchdog();
      watchdog = setTimeout(() => {
        watchdog = undefined;
        if (closed || !live) return;
        set_aborting(false);
        set_still_stopping(true);
      }, ABORT_WATCHDOG_MS);
    } catch (error) {
      if (closed || !live) return;
      set_aborting(false);
      set_abort_error(`Abort failed: ${format_error(error)}`);
    }
  };

  return (
    <section class="screen scan-screen" aria-labelledby="scan-title">
      <Show
        when={failure() === null}
        fallback={
          <div class="card scan-card scan-failed">
            <h1 id="scan-title">Scan did not complete</h1>
            <p class="scan-failure-message" role="alert">
              {failure()}
            </p>
            <p class="muted">
              Cancel is abort, not pause — a cancelled scan records no completion and can never be compared. Rerun the
              scan to build a review.
            </p>
            <button type="button" class="button" onClick={() => props.on_back()}>
              ← Back to libraries
            </button>
          </div>
        }
      >
        <div class="card scan-card">
          <h1 id="scan-title">Scanning library…</h1>
          <Show when={props.network_volume}>
            <p class="note">
              This library is on a network volume. Reading every photo over the network is much slower than a local
              disk — expect this to take a while. Nothing is wrong.
            </p>
          </Show>
          <Show when={props.no_recycle_bin}>
            {(reason) => (
              <p class="note warn">
                {`You can scan and review this library, but Quendry can't remove photos from it: ${reason()}. Quendry only ever moves photos to the trash, never deletes them permanently. ${clean_up_advice(props.no_recycle_bin_kind)}`}
              </p>
            )}
          </Show>
          <div
            class="progress-bar"
            role="progressbar"
            aria-valuemin="0"
            aria-valuemax="100"
            aria-valuenow={scan_percent(progress())}
          >
            <div class="progress-fill" style={{ width: `${scan_percent(progress())}%` }} />
          </div>
          <p class="progress-line">{heard_progress() ? progress_line(progress()) : STARTING_LINE}</p>
          <p class="muted">Cancel is abort, not pause — a cancelled scan records no completion.</p>
          <Show when={abort_error()}>{(text) => <p class="error-line">{text()}</p>}</Show>
          <p class="status-line" role="status" aria-live="polite">
            {still_stopping() ? STILL_STOPPING : ""}
          </p>
          <button type="button" class="button" disabled={aborting()} onClick={() => void abort()}>
            {aborting() ? "Aborting…" : "Abort scan"}
          </button>
        </div>
      </Show>
    </section>
  );
}
