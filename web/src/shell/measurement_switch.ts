// Whether this page load runs the measurement workload. The shell states the switch in the page
// at load, so that the interface shows at once; only a page it did not state it in asks.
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

/** The switch as the shell stated it when it loaded the page; null when it stated nothing. */
export function stated_measurement(): boolean | null {
  const value = (globalThis as { __quendry_measurement?: unknown }).__quendry_measurement;
  return typeof value === "boolean" ? value : null;
}

export type StartChoice = "interface" | "measure";

/** The start-up decision: the workload only when measurement is on and its kind is not "updater". */
export async function choose_start(): Promise<StartChoice> {
  if (!(stated_measurement() ?? (await bench_enabled()))) return "interface";
  return (await bench_mode()) === "updater" ? "interface" : "measure";
}

/**
 * Starts the page: `show` builds the interface, `measure` runs the workload. With measurement
 * stated off the interface is built before this returns, without a call to the native side.
 */
export function start_page(show: () => void, measure: () => Promise<void>): Promise<void> {
  if (stated_measurement() === false) {
    show();
    return Promise.resolve();
  }
  return choose_start().then((choice) => (choice === "measure" ? measure() : show()));
}
