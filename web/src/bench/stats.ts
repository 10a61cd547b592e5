// Summary statistics of a list of durations in milliseconds.

export interface Stats {
  count: number;
  min_ms: number;
  mean_ms: number;
  p50_ms: number;
  p95_ms: number;
  max_ms: number;
}

export function statistics(durations: readonly number[]): Stats {
  const sorted = [...durations].sort((a, b) => a - b);
  const count = sorted.length;
  const at = (q: number) => (count === 0 ? 0 : sorted[Math.min(count - 1, Math.floor(q * count))]);
  const sum = sorted.reduce((total, value) => total + value, 0);
  return {
    count,
    min_ms: count === 0 ? 0 : sorted[0],
    mean_ms: sum / Math.max(1, count),
    p50_ms: at(0.5),
    p95_ms: at(0.95),
    max_ms: count === 0 ? 0 : sorted[count - 1],
  };
}
