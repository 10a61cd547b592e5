// The reply records and event payloads the page foundation reads, by their wire names.
import { CommandFailure } from "./bridge";

export interface LibraryDto {
  root: string;
  library_id: string;
  network_volume: boolean;
  no_recycle_bin: string | null;
}

export interface RememberedLibrary {
  root: string;
  last_opened_unix: number;
}

export interface AppVersionDto {
  version: string;
  identifier: string;
}

export interface TrashCheckDto {
  ok: boolean;
  detail: string;
}

export interface CapabilitiesDto {
  accepted_extensions: string[];
  known_unsupported: string[];
}

export interface DecisionSummary {
  groups_total: number;
  groups_with_marks: number;
  removals_marked: number;
  removal_bytes: number;
  skipped_invalid: number;
}

export interface RecoveryItem {
  run_id: string;
  group_id: string;
  path: string;
  was: string;
  now: string;
  detail: string;
}

export interface RecoveryReport {
  items: RecoveryItem[];
  indeterminate: number;
  interrupted_copies: { source: string; destination: string }[];
  /** Every path still unresolved after the pass, of any earlier run, on every report. */
  unresolved_paths: string[];
}

export interface ScanProgressDto {
  phase: string;
  scanned: number;
  total: number;
}

export interface ScanCompleteDto {
  groups: number;
  files_considered?: number | null;
  skipped_invalid: number;
  dismissed: number;
  stale_dismissals: number;
}

export interface ScanFailedDto {
  message: string;
}

/** What the scan screen hands the shell when a scan completes. */
export interface ScanSummary {
  groups: number;
  skipped_invalid: number;
  dismissed: number;
  stale_dismissals: number;
  files_scanned: number | null;
  files_considered: number | null;
}

/** The kind of a CommandError value, when it is one. */
export function error_kind(error: unknown): string | null {
  if (error !== null && typeof error === "object") {
    const kind = (error as { kind?: unknown }).kind;
    if (typeof kind === "string") return kind;
  }
  return null;
}

/** A field of a CommandError value by its wire name (group_id, ledger, …); undefined when absent. */
export function error_field(error: unknown, name: string): unknown {
  if (error instanceof CommandFailure) return error.fields[name];
  if (error !== null && typeof error === "object") return (error as Record<string, unknown>)[name];
  return undefined;
}
