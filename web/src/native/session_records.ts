// What a page loaded again reads to rebuild its screen (`session_state`), and what the shell tells
// it when the page before it stopped (`shell:page_stopped`), by their wire names.
import type { PlanPreview } from "./plan_records";
import type { LibraryDto, RecoveryReport, ScanCompleteDto, ScanFailedDto, ScanProgressDto } from "./records";

/** One scan event as it was sent. */
export type SessionEventDto =
  | { name: "scan-progress"; payload: ScanProgressDto }
  | { name: "scan-complete"; payload: ScanCompleteDto }
  | { name: "scan-failed"; payload: ScanFailedDto };

/** The latest scan of the selected library: the last progress of each phase, then its final event. */
export interface SessionScanDto {
  running: boolean;
  events: SessionEventDto[];
}

export interface PendingPlanDto {
  preview: PlanPreview;
  confirmed: boolean;
}

/** The asynchronous commands, whose answers a page loaded again can still take. */
export type AsyncCommandName = "execute_plan" | "copy_plan_to_folder" | "promote_group" | "promote_all";

/** The asynchronous commands that run a plan: its execution, and its copy to a folder. */
export type RunCommand = Extract<AsyncCommandName, "execute_plan" | "copy_plan_to_folder">;

/** A call made for the selected library: under way, or ended with an answer no page has taken. */
export interface SessionCallDto {
  call_id: number;
  command: AsyncCommandName;
  /** The arguments as the call sent them. */
  args: Record<string, unknown>;
  /** Execute and copy: the pending plan its digest named when the call was made. */
  plan: PlanPreview | null;
  running: boolean;
}

/**
 * The recovery reports answered for the selected library (`recovery_report`, `resolve_unresolved`):
 * how many, and those whose notice the person has not acknowledged (`acknowledge_recovery`), from
 * the first that had anything to tell on, in the order answered.
 */
export interface SessionRecoveryDto {
  answered: number;
  reports: RecoveryReport[];
}

export interface SessionStateDto {
  /** As `select_library` answered it; null before any library was chosen. */
  library: LibraryDto | null;
  scan: SessionScanDto | null;
  review_open: boolean;
  plan: PendingPlanDto | null;
  calls: SessionCallDto[];
  recovery: SessionRecoveryDto;
}

/** Why the page before this one stopped, as WebKit gave it. */
export type PageStopReason = "crashed" | "memory" | "ended";

export interface PageStoppedDto {
  reason: PageStopReason;
  /** What likely caused it, where it could be seen (a full disk), as a sentence. */
  cause: string | null;
}
