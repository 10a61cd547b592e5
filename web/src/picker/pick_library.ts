// Picking a library: ask before discarding a review that holds marks, select the library, ask for
// its recovery report, start the scan with its events already heard, and hand over.
import { invoke } from "../native/bridge";
import { command_error } from "../native/command_error";
import type { DecisionSummary, LibraryDto } from "../native/records";
import { error_message } from "../util/format_error";
import { ScanFeed } from "../scan/scan_feed";

export const RESCAN_QUESTION = "Discard the open review and rescan?";

export interface PickDeps {
  /** The browser's confirmation box. */
  confirm(text: string): boolean;
  /** Called once `select_library` has answered, before the scan is started. */
  selected(library: LibraryDto): void;
}

export type PickOutcome =
  | { kind: "started"; library: LibraryDto; feed: ScanFeed }
  | { kind: "kept_review" }
  | { kind: "failed"; error: unknown };

/** The open review's marks, or null when there is no review (or it cannot be read). */
async function open_review_marks(): Promise<DecisionSummary | null> {
  try {
    return await invoke("decision_summary");
  } catch {
    // NoActiveReview: nothing to lose. Any other failure leaves the decision to start_scan's own
    // refusal, which is still handled below.
    return null;
  }
}

function discard_question(summary: DecisionSummary): string {
  return (
    `The open review has marks in ${summary.groups_with_marks} group(s). ` +
    "Choosing a library replaces the review and discards them.\n\n" +
    RESCAN_QUESTION
  );
}

export async function pick_library(root: string, deps: PickDeps): Promise<PickOutcome> {
  // Selecting a library empties the open review natively, so the question comes first.
  let discard: true | null = null;
  const marks = await open_review_marks();
  if (marks && (marks.groups_with_marks > 0 || marks.removals_marked > 0)) {
    if (!deps.confirm(discard_question(marks))) return { kind: "kept_review" };
    discard = true;
  }

  let library: LibraryDto;
  try {
    library = await invoke("select_library", { root });
  } catch (error) {
    return { kind: "failed", error };
  }
  deps.selected(library);

  let feed: ScanFeed | null = null;
  try {
    feed = await ScanFeed.open();
    try {
      await invoke("start_scan", { discardReview: discard });
    } catch (error) {
      if (command_error(error)?.kind !== "PlanRefused") throw error;
      const message = error_message(error) ?? "";
      if (!deps.confirm(`${message}\n\n${RESCAN_QUESTION}`)) throw error;
      await invoke("start_scan", { discardReview: true });
    }
    return { kind: "started", library, feed };
  } catch (error) {
    feed?.close();
    return { kind: "failed", error };
  }
}
