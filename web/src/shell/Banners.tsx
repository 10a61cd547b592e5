// The banners under the header: the page had stopped, update, trash problem, recovery error,
// previous run recovered, what is not remembered of the library's disk. Each can be dismissed but
// the update, and the recovery notice while files are left unresolved.
import { createMemo, Show } from "solid-js";
import type { RecoveryReport, StoppedRun } from "../native/records";
import { format_count } from "../util/format";
import type { ShellState } from "./shell_state";
import { Icon } from "../util/icons";
import { PageStoppedNotice } from "./PageStoppedNotice";
// Every notice is taken away by the same word.
import { STOPPED_DISMISS as DISMISS } from "./page_stopped_texts";
import { unlisted_trash_how, unlisted_trash_lead, unlisted_trash_line, unlisted_trashes } from "../util/unlisted_trash";

export function report_needs_banner(report: RecoveryReport | null): report is RecoveryReport {
  return (
    report !== null &&
    (report.items.length > 0 ||
      report.indeterminate > 0 ||
      report.interrupted_copies.length > 0 ||
      report.in_trash.length > 0 ||
      report.resolved.length > 0 ||
      report.left_trash.length > 0 ||
      report.out_of_reach.length > 0 ||
      report.stopped_runs.length > 0)
  );
}

/**
 * A report's stopped runs: those that stopped before their result was shown, and those whose
 * result this program showed (its error, or its report), which were seen.
 */
export function split_stopped_runs(report: RecoveryReport): { unseen: StoppedRun[]; seen: StoppedRun[] } {
  return {
    unseen: report.stopped_runs.filter((run) => !run.result_shown),
    seen: report.stopped_runs.filter((run) => run.result_shown),
  };
}

export function RecoveryBanner(props: {
  report: RecoveryReport;
  on_view(opener: HTMLElement): void;
  /** The person has read it; offered once no file is left unresolved (the report resolves them). */
  on_dismiss(): void;
  disabled?: boolean;
}) {
  const resolved = () => props.report.items.length;
  const copies = () => props.report.interrupted_copies.length;
  // Only what a trash holds now: a photo the trash no longer has cannot be restored from it.
  const in_trash = () => props.report.in_trash.length;
  // Those in trash folders the Trash of GLib desktops does not show are found in those folders only.
  const unlisted = createMemo(() => unlisted_trashes(props.report.in_trash));
  const in_listed_trash = () => in_trash() - unlisted().reduce((sum, trash) => sum + trash.count, 0);
  const left_trash = () => props.report.left_trash.length;
  // Never "no longer there": their trash may hold them still, where this place cannot see.
  const out_of_reach = () => props.report.out_of_reach.length;
  const stopped = () => split_stopped_runs(props.report).unseen.length;
  const stopped_shown = () => split_stopped_runs(props.report).seen.length;
  return (
    <div class="banner banner-warn" role="status">
      <Icon name="alert" />
      <div class="banner-text">
        <strong>Previous run recovered</strong>{" "}
        <Show when={stopped() > 0}>
          {stopped() === 1
            ? "A run stopped before its result was shown. "
            : `${format_count(stopped())} runs stopped before their results were shown. `}
        </Show>
        <Show when={stopped_shown() > 0}>
          {stopped_shown() === 1
            ? "A run whose result was shown stopped before its journal recorded its end. "
            : `${format_count(stopped_shown())} runs whose results were shown stopped before their journal recorded their end. `}
        </Show>
        <Show when={resolved() > 0}>{`${format_count(resolved())} journal item(s) were resolved on open. `}</Show>
        <Show when={props.report.resolved.length > 0}>
          {`${format_count(props.report.resolved.length)} file(s) are no longer unresolved. `}
        </Show>
        <Show when={in_listed_trash() > 0}>
          <b>{`${format_count(in_listed_trash())} photo(s) of the interrupted run are in the Trash`}</b>
          {" — restore any you want to keep from the Trash. "}
        </Show>
        <Show when={unlisted().length > 0}>
          <span class="unlisted-trash-words">
            <b>{unlisted_trash_lead(unlisted(), "recovery")}</b>
            {unlisted().length > 1
              ? ` ${unlisted()
                  .map((trash) => unlisted_trash_line(trash, "recovery"))
                  .join("; ")}.`
              : ""}
            {` ${unlisted_trash_how(unlisted())} `}
          </span>
        </Show>
        <Show when={left_trash() > 0}>
          {`${format_count(left_trash())} photo(s) the interrupted run moved to the Trash are no longer there. `}
        </Show>
        <Show when={out_of_reach() > 0}>
          <b>{`${format_count(out_of_reach())} photo(s) the interrupted run moved to the trash may still be there, in a trash Quendry can't reach from here`}</b>
          {" — the recovery report names the trash folder they may be in. "}
        </Show>
        <Show when={props.report.indeterminate > 0}>
          <b>{`${format_count(props.report.indeterminate)} item(s) are indeterminate`}</b>
          {
            " — a previous run stopped mid-operation and the engine cannot tell whether the file reached the Trash. These are never retried automatically and never enter execution; check the Trash and the file, then choose “I have checked this file” in the recovery report."
          }
        </Show>
        <Show when={copies() > 0}>
          {" "}
          <b>{`${format_count(copies())} copy(ies) did not finish`}</b>{" "}
          {
            "— an interrupted copy may have left a partial file in the destination folder that only LOOKS complete. The copy did not remove its source files; see the recovery report before trusting those copies."
          }
        </Show>
      </div>
      <button
        type="button"
        class="button"
        disabled={props.disabled}
        onClick={(event) => props.on_view(event.currentTarget)}
      >
        View recovery report
      </button>
      <Show when={props.report.indeterminate === 0}>
        <button type="button" class="button" onClick={() => props.on_dismiss()}>
          {DISMISS}
        </button>
      </Show>
    </div>
  );
}

/** A notice under the header, an error (`alarm`) or a note (`info`), with the button that takes it away. */
function DismissableBanner(props: { tone: "alarm" | "info"; class?: string; title: string; text: string; on_dismiss(): void }) {
  const alarm = () => props.tone === "alarm";
  return (
    <div class={`banner banner-${props.tone}${props.class ? ` ${props.class}` : ""}`} role={alarm() ? "alert" : "status"}>
      <Icon name={alarm() ? "alert" : "info"} />
      <div class="banner-text">
        <strong>{props.title}</strong> <span>{props.text}</span>
      </div>
      <button type="button" class="button" onClick={() => props.on_dismiss()}>
        {DISMISS}
      </button>
    </div>
  );
}

export function Banners(props: { shell: ShellState }) {
  const shell = props.shell;
  return (
    // The attribute tells a reader (and the end-to-end tests) that an absent trash banner means a passed check.
    <div class="banners" data-trash-check={shell.trash_checked() ? "done" : "pending"}>
      <Show when={shell.page_stopped()}>
        {(stopped) => <PageStoppedNotice stopped={stopped()} on_dismiss={() => shell.dismiss_page_stopped()} />}
      </Show>
      <Show when={shell.update()}>
        {(update) => (
          <div class="banner banner-info" role="status">
            <Icon name="info" />
            <div class="banner-text">{`Update available: ${update().version}`}</div>
            <Show
              when={shell.update_status()}
              fallback={
                <button type="button" class="button primary" onClick={() => void shell.install_update()}>
                  Download and install
                </button>
              }
            >
              {(status) => <span class="banner-status">{status()}</span>}
            </Show>
          </div>
        )}
      </Show>
      <Show when={shell.trash_problem()}>
        {(detail) => (
          <DismissableBanner tone="alarm" title="Trash check failed" text={detail()} on_dismiss={() => shell.dismiss_trash_problem()} />
        )}
      </Show>
      <Show when={shell.recovery_error()}>
        {(text) => (
          <DismissableBanner tone="alarm" title="Recovery check failed" text={text()} on_dismiss={() => shell.dismiss_recovery_error()} />
        )}
      </Show>
      <Show when={report_needs_banner(shell.recovery_report()) ? shell.recovery_report() : null}>
        {(report) => (
          <RecoveryBanner
            report={report()}
            on_view={(opener) => shell.open_recovery(opener)}
            on_dismiss={() => shell.dismiss_recovery()}
            disabled={shell.plan_running()}
          />
        )}
      </Show>
      {/* The heading holds for either body the native side gives: remembered while the disk stays
          mounted, or (on a kernel before 6.8) only while Quendry runs and no disk is mounted or unmounted. */}
      <Show when={shell.not_remembered()}>
        {(said) => (
          <DismissableBanner
            tone="info"
            class="not-remembered"
            title="Remembered only for a while"
            text={said()}
            on_dismiss={() => shell.dismiss_not_remembered()}
          />
        )}
      </Show>
    </div>
  );
}
