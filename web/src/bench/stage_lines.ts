// The measurement workload's stage lines (`bench_mark`): one line as each stage begins.
import { invoke } from "../native/bridge";

/** Hands one stage line to the native side; a failed call is no reason to disturb the work. */
export function mark_stage(stage: string): void {
  invoke("bench_mark", { stage }).catch(() => undefined);
}
