// The burst-series records the series view reads, by their wire names.
import type { MemberDto } from "./review_records";

export interface SeriesMemberDto extends MemberDto {
  /** Capture time in nanoseconds since 1970. */
  captured_ns: number;
  /** Signed milliseconds from the lead frame. */
  delta_from_lead_ms: number;
}

export interface SeriesDto {
  series_key: string;
  group_id: number;
  lead_item_id: number;
  collapsed: boolean;
  raw_jpeg_excluded: number;
  members: SeriesMemberDto[];
}

export interface SeriesListDto {
  window_ns: number;
  min_size: number;
  raw_jpeg_mode: string;
  series: SeriesDto[];
  stale_records: number;
}
