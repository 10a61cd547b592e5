// The page's frame: header and banners above exactly one screen, and the About dialog.
import { createEffect, createSignal, Match, on, onMount, Show, Switch } from "solid-js";
import { LibraryPicker } from "../picker/LibraryPicker";
import { FoldersBar } from "../bulk/FoldersBar";
import { RulesBar } from "../bulk/RulesBar";
import { PlanScreen } from "../plan/PlanScreen";
import type { ReviewSlots } from "../review/operations";
import { SeriesView } from "../series/SeriesView";
import { ReviewScreen } from "../review/ReviewScreen";
import { ScanScreen } from "../scan/ScanScreen";
import { AboutDialog } from "./AboutDialog";
import { Banners } from "./Banners";
import { Header } from "./Header";
import { RecoveryScreen } from "./RecoveryScreen";
import { create_shell_state, type ShellState } from "./shell_state";
import { create_display_settings, type DisplaySettings } from "./theme";

const REVIEW_SLOTS: ReviewSlots = { rules_bar: RulesBar, folders_bar: FoldersBar, series_view: SeriesView };

export interface AppShellProps {
  shell?: ShellState;
  display?: DisplaySettings;
  confirm?(text: string): boolean;
}

export function AppShell(props: AppShellProps) {
  const shell = props.shell ?? create_shell_state();
  const display = props.display ?? create_display_settings();
  const [about, set_about] = createSignal(false);
  onMount(() => shell.start());
  // The screens share one scrolling area: each one opens at its top, not wherever the last one
  // was left.
  let main: HTMLElement | undefined;
  createEffect(
    on(
      shell.screen,
      () => {
        if (main) main.scrollTop = 0;
      },
      { defer: true },
    ),
  );

  // A screen the recovery report was opened from stays built behind it, so that "Back" finds it
  // as it was left, with the control that opened the report.
  const kept_behind_recovery = (screen: "picker" | "scan") =>
    shell.screen() === screen || (shell.screen() === "recovery" && shell.return_screen() === screen);
  const scan_shown = () => kept_behind_recovery("scan");
  const review_built = () => (shell.screen() === "review" || shell.review_kept()) && shell.scan_summary() !== null;

  return (
    <div class="app">
      <Header shell={shell} display={display} on_about={() => set_about(true)} />
      <Banners shell={shell} />
      {/* A page loaded again shows no screen until it has rebuilt the one it showed. */}
      <main class="app-main" ref={main} hidden={shell.restoring()}>
        <Show when={kept_behind_recovery("picker")}>
          <div class="picker-host" hidden={shell.screen() !== "picker"}>
            <Show when={shell.picker_pass() + 1} keyed>
              {(_pass) => (
                <LibraryPicker
                  active={shell.screen() === "picker"}
                  on_selected={(library) => shell.library_selected(library)}
                  on_started={(library, feed) => shell.scan_started(library, feed)}
                  on_keep_review={() => shell.keep_review()}
                  on_open_recovery={(opener) => void shell.view_recovery(opener)}
                  confirm={props.confirm}
                />
              )}
            </Show>
          </div>
        </Show>
        <Switch>
          <Match when={shell.screen() === "plan"}>
            <PlanScreen
              on_back={(review_changed) => shell.plan_closed(review_changed)}
              on_running={(running) => shell.set_plan_running(running)}
              on_execution_failed={() => shell.execution_failed()}
              no_recycle_bin={shell.library()?.no_recycle_bin ?? null}
              no_recycle_bin_kind={shell.library()?.no_recycle_bin_kind ?? null}
              restore={shell.take_plan_restore()}
            />
          </Match>
          <Match when={shell.screen() === "recovery" && shell.recovery_report()}>
            {(report) => (
              <RecoveryScreen
                report={report()}
                library_root={shell.library()?.root}
                on_back={() => shell.close_recovery()}
                on_resolve={(paths) => shell.resolve_unresolved(paths)}
              />
            )}
          </Match>
        </Switch>
        {/* The scan screen stays while the recovery report is looked at: its feed hears the scan. */}
        <Show when={scan_shown()}>
          <div class="scan-host" hidden={shell.screen() !== "scan"}>
            <ScanScreen
              feed={shell.take_scan_feed()}
              network_volume={shell.library()?.network_volume ?? false}
              no_recycle_bin={shell.library()?.no_recycle_bin ?? null}
              no_recycle_bin_kind={shell.library()?.no_recycle_bin_kind ?? null}
              on_complete={(summary) => shell.scan_completed(summary)}
              on_back={() => shell.choose_library()}
            />
          </div>
        </Show>
        <Show when={review_built()}>
          <Show when={shell.review_reset() + 1} keyed>
            {(_reset) => (
              <div class="review-host" hidden={shell.screen() !== "review"}>
                <ReviewScreen
                  summary={shell.scan_summary()!}
                  library_root={shell.library()?.root ?? ""}
                  active={shell.screen() === "review"}
                  report_header_stats={(stats) => shell.set_header_stats(stats)}
                  report_dismissals={(active) => shell.dismissals_changed(active)}
                  open_plan={() => shell.open_plan()}
                  slots={REVIEW_SLOTS}
                />
              </div>
            )}
          </Show>
        </Show>
      </main>
      <Show when={about()}>
        <AboutDialog version={shell.version()} on_close={() => set_about(false)} />
      </Show>
    </div>
  );
}
