// Updater mode of a measurement run: the normal interface shows, and the steps of the shell's
// update check are reported as stage lines (`bench_mark`). Every start asks whether this run is
// one; an ordinary run stops at the first answer.
import { invoke } from "../native/bridge";
import { format_error } from "../util/format_error";

/** Hands one stage line to the native side; a failed call is no reason to disturb the work. */
function mark_stage(stage: string): void {
  invoke("bench_mark", { stage }).catch(() => undefined);
}

export type UpdateOutcome =
  | { kind: "failed"; error: unknown }
  | { kind: "none" }
  | { kind: "found"; version: string; currentVersion: string };

/** Updater mode: reports the steps of the shell's update check, then installs what it found. */
export async function report_update_steps(
  outcome: UpdateOutcome,
  install: (on_progress: (event: string) => void) => Promise<void>,
): Promise<void> {
  try {
    const enabled = await invoke("bench_enabled").catch(() => false);
    if (enabled !== true) return;
    const mode = await invoke("bench_mode").catch(() => "measure");
    if (mode !== "updater") return;
    if (outcome.kind === "failed") {
      mark_stage(`updater: check failed: ${update_error_text(outcome.error)}`);
      return;
    }
    if (outcome.kind === "none") {
      mark_stage("updater: up to date");
      return;
    }
    mark_stage(`updater: update available ${outcome.version} (current ${outcome.currentVersion})`);
    try {
      await install((event) => {
        if (event === "Started") mark_stage("updater: download started");
        else if (event === "Finished") mark_stage("updater: download finished");
      });
      mark_stage("updater: installed");
    } catch (err) {
      mark_stage(`updater: install failed: ${update_error_text(err)}`);
    }
  } catch {
    // Updater mode never disturbs the user interface.
  }
}

/** An updater error as the console and the stage lines show it. */
export function update_error_text(error: unknown): string {
  return format_error(error);
}
