// The plan screen's wording and sums: skip reasons, the skip-ledger notice, freed bytes and
// whether a run ended clean.
import type { PlanPreview, RunReportDto, SkipLedgerDto } from "../native/plan_records";
import { format_count } from "../util/format";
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

export function run_is_clean(report: RunReportDto): boolean {
  return report.trashed > 0 && report.failed === 0 && report.skipped === 0 && !report.cancelled;
}

/**
 * The clean run's sentence. Where some copies went to trash folders that the Trash of GLib
 * desktops does not show (`unlisted`, named beside it), it does not send the person to the Trash.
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
