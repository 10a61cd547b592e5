// Page tests wait for the fake native side's replies and everything they set off by letting
// pending promises settle: never by a fixed pause.

/** Continuation steps allowed after the last timer turn. */
const TRAILING_STEPS = 8;

/**
 * Lets pending promises settle: `turns` turns of zero-delay timers (each runs every continuation
 * already queued, and every timer set for now), then a few more steps for chains that were part-way
 * when the last turn ended. Not for tests that fake `setTimeout`.
 */
export async function settle(turns = 1): Promise<void> {
  for (let i = 0; i < turns; i += 1) await new Promise<void>((resolve) => setTimeout(resolve, 0));
  for (let i = 0; i < TRAILING_STEPS; i += 1) await Promise.resolve();
}
