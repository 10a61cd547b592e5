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

/**
 * Settles one turn at a time until `reached()` holds; throws, naming `what`, once `max_turns` turns
 * have passed without it. For a positive control: wait for what is known to come, then check what
 * must not have come by then.
 */
export async function settle_until(reached: () => boolean, what: string, max_turns = 200): Promise<void> {
  for (let turn = 0; !reached(); turn += 1) {
    if (turn === max_turns) throw new Error(`still waiting after ${max_turns} turns: ${what}`);
    await settle(1);
  }
}
