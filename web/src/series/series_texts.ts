// The series view's choices and wording: windows, minimum frames, times, offsets and the lead.
import { format_count, format_utc_time } from "../util/format";
import type { SeriesDto, SeriesMemberDto } from "../native/series_records";

const SECOND_NS = 1_000_000_000;

const WINDOWS: [number, string][] = [
  [1 * SECOND_NS, "1 s"],
  [3 * SECOND_NS, "3 s"],
  [10 * SECOND_NS, "10 s"],
  [30 * SECOND_NS, "30 s"],
  [120 * SECOND_NS, "2 min"],
];

/** The window choices in nanoseconds with their labels; an answered window of another length last. */
export function window_choices(window_ns: number): [number, string][] {
  if (WINDOWS.some(([value]) => value === window_ns)) return WINDOWS;
  return [...WINDOWS, [window_ns, `${(window_ns / SECOND_NS).toFixed(1)} s`]];
}

/** The minimum-frame choices 2, 3, 5 and the answered minimum, ascending. */
export function min_size_choices(min_size: number): number[] {
  const choices = new Set([2, 3, 5, min_size]);
  return [...choices].sort((a, b) => a - b);
}

/** A capture time as a UTC time of day, hh:mm:ss. */
export function frame_time(captured_ns: number): string {
  const date = new Date(Math.floor(captured_ns / 1_000_000));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(date.getUTCHours())}:${two(date.getUTCMinutes())}:${two(date.getUTCSeconds())}`;
}

export function frame_time_title(captured_ns: number): string {
  return format_utc_time(Math.round(captured_ns / SECOND_NS));
}

/** "+1.5s" or "−1.5s": the signed distance from the lead frame. */
export function frame_offset(delta_ms: number): string {
  return `${delta_ms < 0 ? "−" : "+"}${(Math.abs(delta_ms) / 1000).toFixed(1)}s`;
}

/** The lead frame: the member named lead, else the first. */
export function lead_member(series: SeriesDto): SeriesMemberDto | undefined {
  return series.members.find((member) => member.item_id === series.lead_item_id) ?? series.members[0];
}

export function plural(count: number, word: string): string {
  return `${format_count(count)} ${word}${count === 1 ? "" : "s"}`;
}
