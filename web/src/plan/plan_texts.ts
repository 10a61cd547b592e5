// The plan screen's wording and sums: skip reasons, the skip-ledger notice, what a run moves and
// what it leaves to a person, freed bytes and whether a run ended clean.
import type { PlanGroupDto, PlanPreview, PlanRemovalDto, RunReportDto, SkipLedgerDto } from "../native/plan_records";
import { format_count } from "../util/format";
import { format_bytes } from "../util/format_bytes";
import type { UnlistedTrash } from "../util/unlisted_trash";

const REASONS: Record<string, string> = {
  // The wire reason is the same for two kinds of group, neither checked byte for byte: photos
  // that look identical and wait for "Verify all identical", and photos that only look similar,
  // which cannot be checked at all and so stay out of every plan. A group that was checked but is
  // not all identical is not left out for this: the copies marked Remove by the user or a rule
  // are planned, under the tier "similar".
  not_promoted:
    'not checked byte for byte — photos that look identical need "Verify all identical" first; photos that only look similar cannot be checked, so their marks stay out of every plan: mark Keep and clear their marks, or dismiss the group',
  member_unverifiable: "a file could not be verified",
  dismissed: "dismissed",
  protected_removal: "a marked file is in a Protected folder",
  no_explicit_survivor: "no file is marked Keep",
  series_leave_one: "every frame of a burst is marked for removal",
  pinned_removal: "a pinned file is marked for removal",
  outside_library: "a marked file is outside the selected library",
};

export function skip_reason_wording(reason: string): string {
  return REASONS[reason] ?? reason;
}

/** The page's own sentence for a plan that could not be built: the ledger below says why. */
export const NOTHING_EXECUTABLE = "no marked group can go into a plan as the marks stand.";

/**
 * A plan group's tier as shown at its head. A "similar" group in a plan was checked byte for byte
 * and is not one identical class: its removals are there because the user or a rule marked them.
 */
export function plan_tier_wording(tier: string): string {
  return tier === "similar" ? "similar (checked byte for byte, not all identical; you or a rule marked the removals)" : tier;
}

/** The bold notice over the ledger: what the plan covers, or why none was built. */
export function ledger_notice(ledger: SkipLedgerDto, refused: boolean): string {
  if (refused) {
    const total = ledger.marked_groups_total;
    return `No plan was built — all ${format_count(total)} marked ${total === 1 ? "group was" : "groups were"} left out:`;
  }
  const covers = `This plan covers ${format_count(ledger.included_groups)} of ${format_count(ledger.marked_groups_total)} marked groups.`;
  // Nothing left out: no heading over a list that has nothing under it.
  if (ledger.groups === 0) return covers;
  return `${covers} ${format_count(ledger.groups)} ${ledger.groups === 1 ? "was" : "were"} left out:`;
}

/** "{count} — {wording}" for every reason counted above 0, in the ledger's own order. */
export function ledger_reason_lines(ledger: SkipLedgerDto): string[] {
  return Object.entries(ledger.per_reason ?? {})
    .filter(([, count]) => count > 0)
    .map(([reason, count]) => `${format_count(count)} — ${skip_reason_wording(reason)}`);
}

/** Whether a plan shows the (normal) skip-ledger panel. */
export function plan_shows_ledger(plan: PlanPreview): boolean {
  return plan.plan_scope === "executable_subset" || (plan.skipped?.groups ?? 0) > 0;
}

/**
 * The run a plan is offered for: `to_trash` when it goes into the trash, the only run that skips
 * the removals it leaves to a person (a copy to a folder takes them all).
 */
export interface PlanRun {
  to_trash: boolean;
}

const INTO_TRASH: PlanRun = { to_trash: true };

/**
 * Whether the run skips this removal and leaves it where it is: a run into the trash where no
 * person chose it (a rule did) and its group's copies are not proven byte-identical, so only a
 * person may decide it. The runner's own check, read from the plan.
 */
export function left_to_person(group: PlanGroupDto, removal: PlanRemovalDto, { to_trash }: PlanRun = INTO_TRASH): boolean {
  return to_trash && removal.decision !== "human" && group.tier !== "verified";
}

export interface FileSum {
  files: number;
  bytes: number;
}

/** What a run of the plan moves (into the trash, or copies to a folder), and what it leaves to a person. */
export function plan_sums(plan: PlanPreview, run?: PlanRun): { moved: FileSum; left: FileSum } {
  const moved = { files: 0, bytes: 0 };
  const left = { files: 0, bytes: 0 };
  for (const group of plan.groups) {
    for (const removal of group.removals) {
      const sum = left_to_person(group, removal, run) ? left : moved;
      sum.files += 1;
      sum.bytes += removal.size_bytes;
    }
  }
  return { moved, left };
}

/** After a removal's size and decision in its row, where the run skips it. */
export const LEFT_ROW = "left to you; the run skips it";

/** The notice under the plan's total: which of its removals the run skips, why, and how to include them. */
export function left_notice(left: FileSum): { head: string; body: string } {
  return {
    head: `The run will skip ${format_count(left.files)} file(s), ${format_bytes(left.bytes)} of this plan and leave them where they are.`,
    body: "A rule chose them in groups whose copies are not proven byte-identical, and there a person decides. To include them, mark them Remove yourself in the review — a mark you make by hand is your own decision — then build the plan again. They are marked “left to you” in the list.",
  };
}

/** The caption of the audit's reclaimable files, which count the review's marks, those left to a person among them. */
export function reclaimable_caption(files: number, left: number): string {
  const caption = `${format_count(files)} reclaimable file(s)`;
  return left > 0 ? `${caption}, ${format_count(left)} of them left to you` : caption;
}

/** The acknowledgement of a plan going to the trash, which names the removals the run skips. */
export function acknowledge_trash(left: number): string {
  return left > 0
    ? `I reviewed this plan; move the listed files to the Trash, except the ${format_count(left)} left to me.`
    : ACKNOWLEDGE_TRASH;
}

/** The removals a run skipped only because they wait for a person's decision. */
export function awaiting_decision(report: RunReportDto): number {
  return report.items.filter((item) => item.awaits_decision).length;
}

/** A run's counts: the removals left to a person apart from those skipped for a cause. */
export function run_counts(report: RunReportDto): string {
  const waiting = awaiting_decision(report);
  const counts = `${format_count(report.trashed)} trashed · ${format_count(report.skipped - waiting)} skipped · ${format_count(report.failed)} failed`;
  return waiting > 0 ? `${counts} · ${format_count(waiting)} left for you to decide` : counts;
}

/** Under a run's counts, where it left removals to a person: what that means and what to do. */
export function run_left_notice(waiting: number): string {
  return `${format_count(waiting)} file(s) stayed where they are for you to decide: a rule chose them in groups whose copies are not proven byte-identical. Mark them Remove yourself in the review to include them in a later plan.`;
}

/** The sizes of the trashed files, looked up in the plan that ran; null when one is not in it. */
export function freed_bytes(plan: PlanPreview | null, report: RunReportDto): number | null {
  if (plan === null) return null;
  const sizes = new Map<string, number>();
  for (const group of plan.groups) for (const removal of group.removals) sizes.set(removal.path, removal.size_bytes);
  let sum = 0;
  for (const item of report.items) {
    if (item.outcome !== "trashed") continue;
    const size = sizes.get(item.path);
    if (size === undefined) return null;
    sum += size;
  }
  return sum;
}

/**
 * The line after a run's items: the review is stale where files moved or where the run found a
 * file changed since review; a run that moved none and found none changed (every trash call
 * failed, say) left the review matching the files.
 */
export function run_review_line(report: RunReportDto): string {
  const changed = report.items.filter((item) => item.changed_since_review).length;
  if (report.trashed > 0) {
    return changed > 0
      ? "The review model is now stale where files moved or changed; rescan before further decisions."
      : "The review model is now stale where files moved; rescan before further decisions.";
  }
  if (changed === 0) return "No file was moved, so the review still matches your files.";
  return `No file was moved, but ${format_count(changed)} ${changed === 1 ? "file" : "files"} changed since the review, so the review no longer matches your files where they changed; rescan before further decisions.`;
}

/**
 * A run that moved what it was asked to move: removals it left to a person were never its to move,
 * as the plan said before it ran.
 */
export function run_is_clean(report: RunReportDto): boolean {
  return report.trashed > 0 && report.failed === 0 && report.skipped === awaiting_decision(report) && !report.cancelled;
}

/**
 * The clean run's sentence. Where some copies went to trash folders that the desktop's Trash does
 * not show (`unlisted`, named beside it), it does not send the person to the Trash.
 */
export function trash_sentence(trashed: number, unlisted: readonly UnlistedTrash[] = []): string {
  const where =
    unlisted.length === 0
      ? "the Trash"
      : unlisted.length === 1 && unlisted[0].count === trashed
        ? "a trash folder"
        : "trash folders";
  return trashed === 1
    ? `1 copy is in ${where}, and it is still there if you want it.`
    : `${format_count(trashed)} copies are in ${where}, and every one of them is still there if you want it.`;
}

/** The folder picker's title when it asks where the plan's files are copied to. */
export const COPY_FOLDER_TITLE = "Choose a folder for the copies";

/**
 * A library whose volume takes nothing into a trash: what the plan screen says before anything
 * is acknowledged, and the words that stand in for the ones promising the Trash. Its plan can
 * still be confirmed and copied to a folder; it is never offered for execution.
 */
export const no_trash_notice = (reason: string) => `Nothing on this volume can go to the Trash: ${reason}.`;
export const NO_TRASH_COPY_ONLY = "You can copy this plan's files to a folder you choose; nothing is removed from the library.";
export const TOTAL_TO_TRASH = " — to the OS Trash (recoverable), never permanently deleted";
export const TOTAL_NO_TRASH = " — to be copied to a folder; nothing on this volume can go to the Trash";
export const ACKNOWLEDGE_TRASH = "I reviewed this plan; move the listed files to the Trash.";
export const ACKNOWLEDGE_NO_TRASH = "I reviewed this plan; copy the listed files to a folder I choose. Nothing is removed.";
export const COPY_TITLE_TRASH =
  "Copy these files to a folder you choose. Nothing is removed — your originals stay exactly where they are, and the plan stays ready if you want to Trash them afterwards.";
export const COPY_TITLE_NO_TRASH =
  "Copy these files to a folder you choose. Nothing is removed — your originals stay exactly where they are.";
