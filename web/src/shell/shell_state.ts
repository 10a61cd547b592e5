// The page shell's state: which screen shows, the library and scan handed over, the banners'
// conditions, the version and the header figures. Screens change it only through these operations.
import { batch, createSignal } from "solid-js";
import { invoke } from "../native/bridge";
import type {
  AppVersionDto,
  LibraryDto,
  RecoveryReport,
  ScanSummary,
  TrashedPhoto,
} from "../native/records";
import type { HeaderStats } from "../review/header_stats";
import { error_message } from "../util/format_error";
import { write_last_scan_dismissed, write_last_scan_stats } from "../util/storage";
import { set_image_epoch } from "../util/image_epoch";
import { check_update, download_and_install, type UpdateInfo } from "../native/shell";
import type { PageStoppedDto, SessionStateDto } from "../native/session_records";
import type { PlanRestore } from "../plan/plan_state";
import { ScanFeed } from "../scan/scan_feed";
import { report_update_steps, update_error_text, type UpdateOutcome } from "./update_steps";
import { read_screen_hint, write_screen_hint } from "./screen_hint";
import { calls_left_aside, restored_view, run_under_way } from "./session_restore";

export type Screen = "picker" | "scan" | "review" | "plan" | "recovery";

/**
 * The report shown after a later pass of the same visit: what stays unresolved or out of reach and
 * the copies are the later pass's; what the earlier passes resolved, named in the trash or gone
 * from it, and the runs they named are still shown. A run that both name (one with a photo out of
 * reach, which every pass names) is shown once, with the later pass's counts.
 */
export function merge_recovery_reports(shown: RecoveryReport | null, later: RecoveryReport): RecoveryReport {
  if (shown === null) return later;
  const photos = (a: TrashedPhoto[], b: TrashedPhoto[]) => {
    const named = new Set(a.map((p) => p.path));
    return [...a, ...b.filter((p) => !named.has(p.path))];
  };
  return {
    ...later,
    items: [...shown.items, ...later.items],
    in_trash: photos(shown.in_trash, later.in_trash),
    resolved: [...shown.resolved, ...later.resolved],
    left_trash: photos(shown.left_trash, later.left_trash),
    stopped_runs: [
      ...shown.stopped_runs.map((run) => later.stopped_runs.find((again) => again.run_id === run.run_id) ?? run),
      ...later.stopped_runs.filter((run) => !shown.stopped_runs.some((before) => before.run_id === run.run_id)),
    ],
  };
}

export function create_shell_state() {
  const [screen, set_screen] = createSignal<Screen>("picker");
  const [return_screen, set_return_screen] = createSignal<Screen>("picker");
  const [review_kept, set_review_kept] = createSignal(false);
  const [review_reset, set_review_reset] = createSignal(0);
  const [library, set_library] = createSignal<LibraryDto | null>(null);
  let pending_feed: ScanFeed | null = null;
  const [scan_summary, set_scan_summary] = createSignal<ScanSummary | null>(null);
  const [header_stats, set_header_stats] = createSignal<HeaderStats | null>(null);
  const [recovery_report, set_recovery_report] = createSignal<RecoveryReport | null>(null);
  const [recovery_error, set_recovery_error] = createSignal<string | null>(null);
  // The library whose note of what is not remembered the person has read (it is said once).
  const [not_remembered_read, set_not_remembered_read] = createSignal<string | null>(null);
  const [trash_problem, set_trash_problem] = createSignal<string | null>(null);
  const [trash_checked, set_trash_checked] = createSignal(false);
  const [update, set_update] = createSignal<UpdateInfo | null>(null);
  const [update_status, set_update_status] = createSignal<string | null>(null);
  const [version, set_version] = createSignal<AppVersionDto | null>(null);
  const [picker_pass, set_picker_pass] = createSignal(0);
  // An execution or copy in flight: leaving the plan screen would drop its report.
  const [plan_running, set_plan_running] = createSignal(false);
  // A page loaded again in a window that showed another screen than the picker rebuilds it before
  // showing any (restore); the plan screen it rebuilds, and why the page before it stopped.
  const [restoring, set_restoring] = createSignal((read_screen_hint() ?? "picker") !== "picker");
  // Handed to the first plan screen built after the restore only: one built again later (back from
  // the recovery report) must not wait again for a run that it showed ended, nor offer its plan.
  let plan_restore: PlanRestore | null = null;
  const [page_stopped, set_page_stopped] = createSignal<PageStoppedDto | null>(null);
  // Raised by every library selection; a recovery answer counts only for the selection that asked.
  let selection = 0;
  // The recovery reports answered for this selection, counted as the native side counts them:
  // acknowledging the notice names how many the person has seen, so that one answered after
  // them is still shown by a page loaded again.
  let recovery_answered = 0;
  // The recovery report asked for by the last selection, settled once its answer is applied.
  let recovery_asked: Promise<void> = Promise.resolve();
  // The control that opened the recovery report, given the focus back when it is left.
  let recovery_opener: HTMLElement | null = null;

  function show(to: Screen) {
    set_screen(to);
    write_screen_hint(to);
  }

  function move(to: Exclude<Screen, "recovery">) {
    batch(() => {
      set_return_screen(to);
      if (to === "review") set_review_kept(true);
      if (to === "picker") {
        set_review_kept(false);
        set_picker_pass(picker_pass() + 1);
      }
      if (to !== "plan") plan_restore = null;
      show(to);
    });
  }

  /** A library is the selected one: the epoch follows it, and nothing of the last one's recovery shows. */
  function begin_selection(selected: LibraryDto) {
    selection += 1;
    recovery_answered = 0;
    set_image_epoch(selected.library_id);
    batch(() => {
      set_recovery_report(null);
      set_recovery_error(null);
    });
  }

  /** A recovery report answered for selection `mine`: joined to the one shown. */
  function recovery_answer(mine: number, report: RecoveryReport) {
    if (mine !== selection) return;
    recovery_answered += 1;
    batch(() => {
      set_recovery_error(null);
      set_recovery_report(merge_recovery_reports(recovery_report(), report));
    });
  }

  function ask_recovery() {
    const mine = selection;
    recovery_asked = invoke("recovery_report").then(
      (report) => recovery_answer(mine, report),
      (error) => {
        if (mine === selection) set_recovery_error(error_message(error) ?? "recovery check failed");
      },
    );
  }

  /** `select_library` answered: the epoch follows the library and its recovery report is asked for. */
  function library_selected(selected: LibraryDto) {
    begin_selection(selected);
    ask_recovery();
  }

  /**
   * An execution failed once under way: the photos it moved before it stopped are named by the
   * library's recovery report, asked for at once and joined to the one shown, so that its banner
   * names them.
   */
  function execution_failed() {
    ask_recovery();
  }

  /**
   * A page loaded again shows the recovery notice the page before it showed: the library's reports
   * the person has not acknowledged (the journal names a stopped run to one report only). A library
   * whose check never answered is checked now, but not while a run of it is under way: the run
   * holds the lease the check needs, and a run that fails asks for the report itself once it ends.
   */
  function restore_recovery(session: SessionStateDto, library: LibraryDto) {
    begin_selection(library);
    recovery_answered = session.recovery.answered;
    set_recovery_report(session.recovery.reports.reduce<RecoveryReport | null>(merge_recovery_reports, null));
    if (session.recovery.answered === 0 && !run_under_way(session)) ask_recovery();
  }

  /**
   * The person has read the recovery notice: it goes, here and for a page loaded again. A notice
   * of files still unresolved stays until they are resolved: the report is where that is done.
   */
  function dismiss_recovery() {
    const report = recovery_report();
    if (report === null || report.indeterminate > 0) return;
    if (screen() === "recovery") close_recovery();
    set_recovery_report(null);
    void invoke("acknowledge_recovery", { answered: recovery_answered }).catch((error: unknown) => {
      console.error("[recovery] the notice could not be acknowledged:", error);
    });
  }

  /** The picker started a scan: the scan screen takes over its events. */
  function scan_started(selected: LibraryDto, feed: ScanFeed) {
    batch(() => {
      set_library(selected);
      set_header_stats(null);
      pending_feed?.close();
      pending_feed = feed;
      move("scan");
    });
  }

  /** What a page loaded again rebuilds the plan screen with, handed to the first plan screen only. */
  function take_plan_restore(): PlanRestore | null {
    const restore = plan_restore;
    plan_restore = null;
    return restore;
  }

  /** The feed opened before the scan started, handed to the first scan screen only. */
  function take_scan_feed(): ScanFeed | null {
    const feed = pending_feed;
    pending_feed = null;
    return feed;
  }

  function scan_completed(summary: ScanSummary) {
    const root = library()?.root;
    if (root !== undefined) {
      write_last_scan_stats(root, {
        groups: summary.groups,
        filesScanned: summary.files_scanned,
        dismissed: summary.dismissed,
        atUnix: Math.floor(Date.now() / 1000),
      });
    }
    batch(() => {
      set_scan_summary(summary);
      set_review_reset(review_reset() + 1);
      // Ended while the recovery report is read: its Back leads to the review.
      if (screen() === "recovery") {
        set_return_screen("review");
        set_review_kept(true);
      } else {
        move("review");
      }
    });
  }

  /** The open review's dismissals now: the picker's count for the library follows them. */
  function dismissals_changed(active: number) {
    const root = library()?.root;
    if (root !== undefined) write_last_scan_dismissed(root, active);
  }

  /** The library chip: back to the picker; the kept review screen is discarded. */
  function choose_library() {
    if (plan_running()) return;
    batch(() => {
      set_header_stats(null);
      move("picker");
    });
  }

  /** The discard question was declined: the review shows again, rebuilt. */
  function keep_review() {
    if (scan_summary() === null) return false;
    batch(() => {
      set_review_reset(review_reset() + 1);
      move("review");
    });
    return true;
  }

  function open_plan() {
    move("plan");
  }

  function plan_closed(review_changed: boolean) {
    batch(() => {
      set_plan_running(false);
      if (review_changed) set_review_reset(review_reset() + 1);
      move("review");
    });
  }

  /** `opener` is the control that opened the report: leaving it by "Back" gives it the focus. */
  function open_recovery(opener: HTMLElement | null = null) {
    if (screen() === "recovery" || recovery_report() === null || plan_running()) return;
    recovery_opener = opener;
    batch(() => {
      set_return_screen(screen());
      show("recovery");
    });
  }

  /**
   * Shows the recovery report of the library just selected, once its answer is in: a refused scan
   * can lead there before the report has arrived. A failed report shows as its banner instead.
   */
  async function view_recovery(opener: HTMLElement | null = null) {
    const mine = selection;
    await recovery_asked;
    if (mine === selection) open_recovery(opener);
  }

  /** "Back": the screen the report was opened from, with the focus on what opened it. */
  function close_recovery() {
    const opener = recovery_opener;
    recovery_opener = null;
    show(return_screen());
    // The screen shows again as it was left (the picker and the scan stay built meanwhile), and
    // its controls are drawn by the time the screen has changed.
    if (opener?.isConnected) opener.focus();
  }

  /**
   * The person checked these unresolved files: the native side stops treating them as unresolved
   * and answers the report after it, which replaces the one shown. A failure reaches the caller.
   */
  async function resolve_unresolved(paths: string[]): Promise<void> {
    const mine = selection;
    recovery_answer(mine, await invoke("resolve_unresolved", { paths }));
  }

  async function load_version() {
    try {
      set_version(await invoke("app_version"));
    } catch {
      set_version(null);
    }
  }

  async function check_trash() {
    try {
      const check = await invoke("verify_trash");
      set_trash_problem(check.ok ? null : check.detail);
    } catch (error) {
      set_trash_problem(error_message(error) ?? "trash check failed");
    } finally {
      set_trash_checked(true);
    }
  }

  async function check_for_update() {
    let outcome: UpdateOutcome;
    try {
      const found = await check_update();
      if (found) {
        console.log(`[updater] update available: ${found.version}`);
        set_update(found);
        outcome = { kind: "found", version: found.version, currentVersion: found.currentVersion };
      } else {
        console.log("[updater] up to date");
        outcome = { kind: "none" };
      }
    } catch (error) {
      console.log(`[updater] check failed: ${update_error_text(error)}`);
      outcome = { kind: "failed", error };
    }
    await report_update_steps(outcome, (on_event) => download_and_install((progress) => on_event(progress.event)));
  }

  /** "Download and install": the status replaces the button until the install ends. */
  async function install_update() {
    if (update_status() !== null) return;
    set_update_status("downloading…");
    try {
      await download_and_install((progress) => {
        // Finished ends the download; the signature check and the install follow.
        if (progress.event === "Finished") set_update_status("installing…");
      });
      set_update_status("installed — restart the app");
    } catch (error) {
      set_update_status(`update failed: ${update_error_text(error)}`);
    }
  }

  /**
   * A page loaded again (after its process stopped, or a reload) shows what the native session
   * holds: the library, the scan, the review, the plan, a run and its answer. The scan's events
   * are heard from before the session is read, so none falls between the two.
   */
  async function restore() {
    const feed = await ScanFeed.open();
    try {
      const [stopped, session] = await Promise.all([
        invoke("shell:page_stopped").catch(() => null),
        invoke("session_state"),
      ]);
      set_page_stopped(stopped);
      const view = restored_view(session, read_screen_hint());
      const aside = calls_left_aside(session, view);
      for (const call of aside.drop) void invoke("drop_outcome", { callId: call.call_id }).catch(() => undefined);
      batch(() => {
        if (session.library !== null) restore_recovery(session, session.library);
        if (view.screen === "picker") return;
        if (view.screen === "scan") {
          feed.seed(view.events);
          scan_started(view.library, feed);
          return;
        }
        set_library(view.library);
        set_scan_summary(view.summary);
        set_image_epoch(String(Date.now()));
        move("review");
        if (view.screen === "plan") {
          plan_restore = view.plan;
          move("plan");
        }
      });
      if (view.screen !== "scan") feed.close();
      // A verification under way shows in the review once it ends: the review is read again.
      for (const call of aside.wait) {
        void invoke("call_outcome", { callId: call.call_id }).then(
          () => set_review_reset(review_reset() + 1),
          () => undefined,
        );
      }
    } catch (error) {
      feed.close();
      console.error("[shell] the session could not be read:", error);
    } finally {
      set_restoring(false);
    }
  }

  /** The shell's own calls on its first display, none waiting on another. */
  function start() {
    void restore();
    void load_version();
    void check_for_update();
    void check_trash();
  }

  return {
    screen,
    return_screen,
    review_kept,
    review_reset,
    library,
    scan_summary,
    header_stats,
    set_header_stats,
    dismissals_changed,
    recovery_report,
    recovery_error,
    /** What is not remembered of the selected library's disk, until the person has read it. */
    not_remembered: () => {
      const chosen = library();
      return chosen?.not_remembered && chosen.library_id !== not_remembered_read() ? chosen.not_remembered : null;
    },
    dismiss_not_remembered: () => set_not_remembered_read(library()?.library_id ?? null),
    trash_problem,
    trash_checked,
    update,
    update_status,
    version,
    picker_pass,
    plan_running,
    set_plan_running,
    restoring,
    take_plan_restore,
    page_stopped,
    dismiss_page_stopped: () => set_page_stopped(null),
    dismiss_trash_problem: () => set_trash_problem(null),
    dismiss_recovery_error: () => set_recovery_error(null),
    dismiss_recovery,
    library_selected,
    execution_failed,
    scan_started,
    scan_completed,
    choose_library,
    keep_review,
    open_plan,
    plan_closed,
    open_recovery,
    view_recovery,
    close_recovery,
    resolve_unresolved,
    install_update,
    start,
    take_scan_feed,
  };
}

export type ShellState = ReturnType<typeof create_shell_state>;
