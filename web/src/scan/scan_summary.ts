// The scan's summary as the shell keeps it, from the scan-complete payload (and the last total the
// scan's progress told, for a payload without its count of files).
import type { ScanCompleteDto, ScanProgressDto, ScanSummary } from "../native/records";
import type { ScanEvent } from "./scan_feed";

const as_number = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const as_optional = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) ? value : null;
const as_texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
const as_numbers = (value: unknown): number[] =>
  Array.isArray(value) ? value.filter((item): item is number => typeof item === "number" && Number.isFinite(item)) : [];

/** Read with care all the same: a member the native side leaves out shows as 0, the phase as "scan". */
export function read_progress(payload: ScanProgressDto | null): ScanProgressDto | null {
  if (payload === null || typeof payload !== "object") return null;
  const { phase, scanned, total } = payload;
  return { phase: typeof phase === "string" ? phase : "scan", scanned: as_number(scanned), total: as_number(total) };
}

/** The last total of the scan phase once `progress` is told: a total of 0 or of another phase keeps the one before. */
export function scan_total(last_total: number | null, progress: ScanProgressDto): number | null {
  return progress.phase === "scan" && progress.total > 0 ? progress.total : last_total;
}

/** Read with care all the same: a member the native side leaves out shows as 0. */
export function scan_summary(payload: Partial<ScanCompleteDto> | null, last_total: number | null): ScanSummary {
  const done: Partial<ScanCompleteDto> = payload ?? {};
  const considered = as_optional(done.files_considered);
  return {
    groups: as_number(done.groups),
    skipped_invalid: as_number(done.skipped_invalid),
    dismissed: as_number(done.dismissed),
    stale_dismissals: as_number(done.stale_dismissals),
    files_scanned: considered ?? last_total,
    files_considered: considered,
    unreadable_folders: as_number(done.unreadable_folders),
    unreadable_folder_paths: as_texts(done.unreadable_folder_paths),
    dismissed_before_rescan: as_number(done.dismissed_before_rescan),
    dismissed_before_rescan_group_ids: as_numbers(done.dismissed_before_rescan_group_ids),
  };
}

/** The summary a scan's events end in, as the scan screen hands it on; null before its scan-complete. */
export function summary_of_events(events: readonly ScanEvent[]): ScanSummary | null {
  let last_total: number | null = null;
  for (const event of events) {
    if (event.name === "scan-progress") {
      const progress = read_progress(event.payload);
      if (progress) last_total = scan_total(last_total, progress);
    } else if (event.name === "scan-complete") {
      return scan_summary(event.payload, last_total);
    }
  }
  return null;
}
