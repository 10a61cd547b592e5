// Byte counts for people: B below 1 KiB, then KB / MB / GB / TB with one decimal (1024-based).
const UNITS = ["KB", "MB", "GB", "TB"];

export function format_bytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024) return `${Math.max(0, Math.trunc(bytes || 0))} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(1)} ${UNITS[unit]}`;
}
