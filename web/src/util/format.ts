// Number and time formats shared by the screens.

const count_format = new Intl.NumberFormat(undefined);

/** A count with the locale's digit grouping. */
export function format_count(value: number): string {
  return count_format.format(value);
}

/** A count and its word: the singular for 1, else the plural ("1 file", "0 files", "2 copies"). */
export function counted(count: number, word: string, words = `${word}s`): string {
  return `${format_count(count)} ${count === 1 ? word : words}`;
}

const utc_format = new Intl.DateTimeFormat(undefined, {
  timeZone: "UTC",
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
  hourCycle: "h23",
});

/** Unix seconds as a date and time in UTC; null reads "unknown". */
export function format_utc_time(unix_seconds: number | null | undefined): string {
  if (unix_seconds === null || unix_seconds === undefined || !Number.isFinite(unix_seconds)) return "unknown";
  return `${utc_format.format(new Date(unix_seconds * 1000))} UTC`;
}

/** Unix seconds as a local date. */
export function format_local_date(unix_seconds: number): string {
  return new Date(unix_seconds * 1000).toLocaleDateString();
}
