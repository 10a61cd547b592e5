// Whether this page load runs the measurement workload: asked before anything is shown.
import { invoke } from "../native/bridge";

export const SWITCH_TRIES = 20;
export const SWITCH_PAUSE_MS = 250;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Asks `bench_enabled` until it answers (false after 20 failed calls, 250 ms apart). */
export async function bench_enabled(): Promise<boolean> {
  for (let attempt = 0; attempt < SWITCH_TRIES; attempt += 1) {
    try {
      return (await invoke("bench_enabled")) === true;
    } catch {
      await pause(SWITCH_PAUSE_MS);
    }
  }
  return false;
}

/** The measurement kind; a failed call counts as "measure". */
export async function bench_mode(): Promise<string> {
  try {
    const mode = await invoke("bench_mode");
    return typeof mode === "string" ? mode : "measure";
  } catch {
    return "measure";
  }
}

export type StartChoice = "interface" | "measure";

/** The start-up decision: the workload only when measurement is on and its kind is not "updater". */
export async function choose_start(): Promise<StartChoice> {
  if (!(await bench_enabled())) return "interface";
  return (await bench_mode()) === "updater" ? "interface" : "measure";
}
