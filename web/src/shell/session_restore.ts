// Which screen a page loaded again (after its process died, or a reload) rebuilds from the native
// session, and with what: the command layer's state lives in the native process, so the library,
// the review with its marks, the plan, a scan or run under way and their outcomes are all there.
import type { LibraryDto, ScanSummary } from "../native/records";
import type { RunCommand, SessionCallDto, SessionStateDto } from "../native/session_records";
import type { PlanRestore } from "../plan/plan_state";
import type { ScanEvent } from "../scan/scan_feed";
import { summary_of_events } from "../scan/scan_summary";

/** The screen the page showed last in this window, as it noted it (null when it did not). */
export type ScreenHint = "picker" | "scan" | "review" | "plan" | "recovery";

export type RestoredView =
  | { screen: "picker" }
  | { screen: "scan"; library: LibraryDto; events: ScanEvent[] }
  | { screen: "review"; library: LibraryDto; summary: ScanSummary }
  | { screen: "plan"; library: LibraryDto; summary: ScanSummary; plan: PlanRestore };

/** An execution or copy of the library. */
type RunCall = SessionCallDto & { command: RunCommand };

const is_run = (call: SessionCallDto): call is RunCall => call.command === "execute_plan" || call.command === "copy_plan_to_folder";

/** Whether an execution or copy of the library is under way: it holds the library's run lease. */
export function run_under_way(session: SessionStateDto): boolean {
  return session.calls.some((call) => is_run(call) && call.running);
}

/** The latest execution or copy of the library: the one whose answer the plan screen shows. */
export function latest_run(session: SessionStateDto): RunCall | null {
  const runs = session.calls.filter(is_run);
  return runs.length > 0 ? runs[runs.length - 1] : null;
}

/** The review's summary, from the scan that installed it (its scan-complete). */
function review_summary(session: SessionStateDto): ScanSummary | null {
  if (!session.review_open || session.scan === null) return null;
  return summary_of_events(session.scan.events);
}

/**
 * The screen to show. A run or copy of the library, under way or with an answer no page took,
 * shows on the plan screen; then a scan under way on the scan screen, and a scan that failed where
 * the page showed it; then the review, on the plan screen where the page showed the plan; else the
 * picker, which the page also shows when it showed the picker last.
 */
export function restored_view(session: SessionStateDto, hint: ScreenHint | null): RestoredView {
  const library = session.library;
  if (library === null || hint === "picker") return { screen: "picker" };
  const summary = review_summary(session);
  const run = latest_run(session);
  if (run !== null && summary !== null) {
    return { screen: "plan", library, summary, plan: { plan: run.plan, confirmed: run.plan !== null, run: { call_id: run.call_id, command: run.command } } };
  }
  const scan = session.scan;
  if (scan !== null) {
    const failed = !scan.running && scan.events.some((e) => e.name === "scan-failed");
    if (scan.running || (failed && (hint === "scan" || summary === null))) return { screen: "scan", library, events: scan.events };
  }
  if (summary === null) return { screen: "picker" };
  if (hint === "plan") {
    const pending = session.plan;
    return { screen: "plan", library, summary, plan: { plan: pending?.preview ?? null, confirmed: pending?.confirmed ?? false, run: null } };
  }
  return { screen: "review", library, summary };
}

/**
 * The calls the restored screen does not show: promotions (the review shows their result once
 * they end) and runs older than the one shown. Those under way are waited for; the answers of
 * those that ended are let go.
 */
export function calls_left_aside(session: SessionStateDto, view: RestoredView): { wait: SessionCallDto[]; drop: SessionCallDto[] } {
  const shown = view.screen === "plan" ? view.plan.run?.call_id ?? null : null;
  const aside = session.calls.filter((call) => call.call_id !== shown);
  return { wait: aside.filter((call) => call.running && !is_run(call)), drop: aside.filter((call) => !call.running) };
}
