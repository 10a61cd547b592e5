// The reply records and event payloads the page foundation reads, by their wire names.

/**
 * Why a library's volume takes nothing into a trash, by what would have to change: a read-only
 * volume remounted writable, a volume that is not a local disk, a local one without a trash this
 * user may use, one that cannot hold the safety link (FAT32/exFAT), one that cannot be identified.
 */
export type NoTrashKind = "read_only" | "not_local" | "no_usable_trash" | "no_safety_link" | "unidentified";

export interface LibraryDto {
  root: string;
  library_id: string;
  network_volume: boolean;
  /** Why photos of this library cannot be moved to the trash; null when they can. */
  no_recycle_bin: string | null;
  no_recycle_bin_kind: NoTrashKind | null;
  /** What is not remembered of this library, its disk having no name that lasts across mounts; null when it has one. */
  not_remembered: string | null;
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
  /**
   * Where the photo is now when the pass gave it a new name: its own name holds another file, so
   * it was named "… (recovered)" beside that file. Null when it was not renamed.
   */
  new_name: string | null;
}

/** A photo of an interrupted run that reached the trash (in it now, no longer there, or in a trash out of reach). */
export interface TrashedPhoto {
  run_id: string;
  group_id: string;
  path: string;
  detail: string;
  /** In `in_trash`: the trash folder holding it, where the Trash of GLib desktops (GNOME and others) does not list that folder; else "". */
  unlisted_trash_folder: string;
}

/** An unresolved file settled without a change of its journal state. */
export interface Resolution {
  run_id: string;
  group_id: string;
  path: string;
  /**
   * "person" (you checked it), "found_at_name", "found_in_trash", or "found_under_safety_link"
   * (given a name of its own beside the file that has its name; the detail names it).
   */
  by: string;
  detail: string;
}

/** A copy that did not finish: its paths where they are now. */
export interface InterruptedCopy {
  source: string;
  destination: string;
  /**
   * What the copy recorded, where its disk came back at another mount point: "(the copy recorded
   * it as …)"; empty where the paths are as recorded.
   */
  detail: string;
}

export interface RecoveryReport {
  items: RecoveryItem[];
  indeterminate: number;
  interrupted_copies: InterruptedCopy[];
  /** Every path still unresolved after the pass, of any earlier run, on every report, with what the pass found. */
  unresolved: { path: string; reason: string }[];
  /** The interrupted runs' photos that a trash holds now. */
  in_trash: TrashedPhoto[];
  /** What this call settled without changing a journal state. */
  resolved: Resolution[];
  /** The interrupted runs' photos that reached the trash and are no longer there. */
  left_trash: TrashedPhoto[];
  /**
   * The interrupted runs' photos that reached the trash, that no trash this pass could reach holds,
   * and that may be in a trash of their disk above the place the library is reached through (a
   * bind mount of one of its folders, the disk's top mounted nowhere else). `detail` says so and
   * names that place. Their runs are named by every report until the photos are found.
   */
  out_of_reach: TrashedPhoto[];
  /**
   * Every run whose end the journal has no record of (named by one report only, but for a run with
   * a photo in `out_of_reach`, named by every report until that photo is found), with its counts;
   * `result_shown` tells those whose result this program showed.
   */
  stopped_runs: StoppedRun[];
}

/** A removal run whose end the journal does not hold, its items counted by what became of them. */
export interface StoppedRun {
  run_id: string;
  trashed: number;
  skipped: number;
  failed: number;
  /** Items whose photo the program cannot place. */
  indeterminate: number;
  /** This program showed the run's result (its report or the error that stopped it). */
  result_shown: boolean;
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
  /** Folders the scan could not open or list: their photos were not scanned. */
  unreadable_folders: number;
  /** The first of them (at most 20), in walk order. */
  unreadable_folder_paths: string[];
  /** Groups dismissed after verifying, in an earlier review, that this one shows again. */
  dismissed_before_rescan: number;
  /** Their ids, ascending. */
  dismissed_before_rescan_group_ids: number[];
}

export interface ScanFailedDto {
  message: string;
}

export interface ThumbsWarmedDto {
  done: number;
  total: number;
}

/** A drag over the window, from the desktop shell; `paths` holds the dropped folders and files. */
export interface DragDropDto {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
}

/** A step of the shell's update download; the lengths are in bytes. */
export interface UpdateProgressDto {
  event: "Started" | "Progress" | "Finished";
  chunkLength?: number;
  contentLength?: number | null;
}

/** What the scan screen hands the shell when a scan completes. */
export interface ScanSummary {
  groups: number;
  skipped_invalid: number;
  dismissed: number;
  stale_dismissals: number;
  files_scanned: number | null;
  files_considered: number | null;
  unreadable_folders: number;
  unreadable_folder_paths: string[];
  dismissed_before_rescan: number;
  dismissed_before_rescan_group_ids: number[];
}
