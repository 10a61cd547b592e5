// The review screen's operations, as the tools mounted inside it call them: the inspector, focus
// mode, the series view and the Rules and Folders bars. Each operation sends its command, applies
// the answer by the screen's stale-answer rules and runs the screen's refreshes (summaries, list
// row, review revision); the callers hold no decision of their own.
import type { Accessor, JSX } from "solid-js";
import type { GroupDetailDto, MarkValue } from "../native/review_records";

export interface ReviewOperations {
  /** Selects the group and reads its detail; a position makes it the list cursor. */
  open_group(group_id: number, position?: number): void;
  /**
   * Sets or clears one member's mark. Resolves with the answered detail; rejects with the
   * command's error, which is also shown above the inspector.
   */
  mark(group_id: number, item_id: number, mark: MarkValue): Promise<GroupDetailDto>;
  /** Pins or unpins a member (a failure shows above the inspector; the promise still resolves). */
  pin(group_id: number, item_id: number, pinned: boolean): Promise<void>;
  /** Dismisses the group (true) or brings it back (false). */
  dismiss(group_id: number, dismiss: boolean): Promise<void>;
  /** Byte-verifies one group (promotion); `promoting` is true while any promotion runs. */
  promote(group_id: number): Promise<void>;
  undo(): Promise<void>;
  redo(): Promise<void>;
  /**
   * After a change that can touch many groups (a rule, a folder role): raises the list
   * generation, empties the row caches, re-reads the summaries and the open group's detail and
   * raises the review revision.
   */
  reload_list(): void;
  /** Shows a text for 4.5 s, replacing the toast shown. */
  toast(text: string): void;
  /** Shows a failure above the inspector (through `format_error`); null clears it. */
  show_error(error: unknown): void;
  /** Forgets the undo and redo depths the plan bar shows (a rule change empties the history). */
  clear_undo_depths(): void;
  /** Raised after every change of marks, pins, dismissals, rules, roles or promotion. */
  review_revision: Accessor<number>;
  /** Whether a promotion runs (single group or "Verify all identical"). */
  promoting: Accessor<boolean>;
  /** Whether the review screen is the screen showing (keys act only then). */
  active: Accessor<boolean>;
  /**
   * A mounted tool reports a modal overlay of its own (the rule preview): while set, keys count
   * as typing. Null when it closes. (The overlay's own dialog closes it on Escape.)
   */
  set_modal(close: (() => void) | null): void;
  /** The Folders toggle's count (" ({n})" when above 0), reported by the Folders bar. */
  set_folder_role_count(count: number): void;
}

/** What the review screen hands each mounted tool. */
export interface ReviewToolProps {
  ops: ReviewOperations;
}

/**
 * The tools another part of the page mounts inside the review screen. The toolbar's "Rules" and
 * "Folders" toggles open the bars under the filter rows of the Groups tab; the series view takes
 * the list's place in the fourth view mode. A missing slot shows nothing.
 */
export interface ReviewSlots {
  rules_bar?: (props: ReviewToolProps) => JSX.Element;
  folders_bar?: (props: ReviewToolProps) => JSX.Element;
  series_view?: (props: ReviewToolProps) => JSX.Element;
}
