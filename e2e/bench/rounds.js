// What the end-to-end benches share, as the native benches do it: a warm-up round that is
// discarded, then rounds of every side alternating their order, and the figure line made of the
// median of the rounds and their spread.

// The fewest rounds a figure is the median of.
export const MIN_ROUNDS = 5;

// The middle value (the upper middle of an even count); `values` must not be empty.
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The value below which a share `q` of `values` lies (nearest rank).
export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// Runs every side once as a warm-up (discarded), then `rounds` rounds (at least MIN_ROUNDS) of
// every side once: in the order given on even rounds and reversed on odd ones, so that no side
// always runs first. `sides` maps a name to an async function answering that side's result for
// one round; `beforeRound(round)`, when given, runs untimed before every round (the warm-up is
// round -1). Answers each side's results, round by round, under its name.
export async function alternatingRounds(sides, { rounds = MIN_ROUNDS, beforeRound } = {}) {
  const names = Object.keys(sides);
  const results = Object.fromEntries(names.map((name) => [name, []]));
  rounds = Math.max(rounds, MIN_ROUNDS);
  for (let round = -1; round < rounds; round += 1) {
    if (beforeRound) await beforeRound(round);
    const order = round % 2 === 0 ? names : [...names].reverse();
    for (const name of order) {
      const result = await sides[name](round);
      if (round >= 0) results[name].push(result);
    }
  }
  return results;
}

// `a[i] / b[i]` round by round.
export function ratiosOf(a, b) {
  return a.map((value, i) => value / b[i]);
}

// The line the figure collectors read: `figure <name> <median> <unit> target <op> <bound> spread
// <min>-<max>`; the bound is judged on the median of `values` (one per round).
export function figureLine(name, values, unit, op, bound, decimals = 2) {
  const lo = Math.min(...values);
  const hi = Math.max(...values);
  const fixed = (value) => value.toFixed(decimals);
  return `figure ${name} ${fixed(median(values))} ${unit} target ${op} ${bound} spread ${fixed(lo)}-${fixed(hi)}`;
}

// Prints the figure line.
export function printFigure(name, values, unit, op, bound, decimals = 2) {
  console.log(figureLine(name, values, unit, op, bound, decimals));
}
