// The scan's summary as the shell keeps it, from the scan-complete payload (and the last total the
// scan's progress told, for a payload without its count of files).
import type { ScanCompleteDto, ScanSummary } from "../native/records";

const as_number = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const as_optional = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) ? value : null;
const as_texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];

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
  };
}
