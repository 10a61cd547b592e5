// The list's view state and the texts derived from it: the path query, the sort click rule, the
// light table's column count, the heading, and the toasts of the list-level actions.
import { command_error } from "../native/command_error";
import { format_error } from "../util/format_error";
import { format_bytes } from "../util/format_bytes";
import { counted, format_count } from "../util/format";
import type {
  ContractTier,
  DismissalSummaryDto,
  GroupDetailDto,
  GroupSortKey,
  GroupViewDto,
  MarkChangeDto,
  PromoteAllDto,
  SortPair,
  UnsavedDismissal,
} from "../native/review_records";
import type { WindowRow } from "./group_window";
import type { ScanSummary } from "../native/records";

export const WINDOW_SIZE = 100;
export const MAX_SORT_KEYS = 3;
export const TOAST_MS = 4500;
export const PATH_SEARCH_DELAY_MS = 300;

export const INITIAL_VIEW: GroupViewDto = {
  sort: [["WastedBytes", "Desc"]],
  tier_filter: "All",
  mark_filter: "All",
  path_query: null,
  min_group_bytes: null,
  folder_id: null,
};

export function copy_view(view: GroupViewDto): GroupViewDto {
  return { ...view, sort: view.sort.map((pair) => [pair[0], pair[1]] as SortPair) };
}

/**
 * The search text as sent: trimmed, and null when empty. A backslash is an ordinary character of a
 * name here, so the rest is sent as typed.
 */
export function normalize_path_query(text: string): string | null {
  const value = text.trim();
  return value === "" ? null : value;
}

/** The sort list after a click on the column of `key`. */
export function sort_after_click(sort: SortPair[], key: GroupSortKey, shift: boolean): SortPair[] {
  const at = sort.findIndex((pair) => pair[0] === key);
  if (at >= 0) {
    if (sort[at][1] === "Asc") return sort.map((pair, i) => (i === at ? [key, "Desc"] : [pair[0], pair[1]]));
    return sort.filter((_, i) => i !== at).map((pair) => [pair[0], pair[1]]);
  }
  if (shift && sort.length > 0) {
    if (sort.length >= MAX_SORT_KEYS) return sort.map((pair) => [pair[0], pair[1]]);
    return [...sort.map((pair) => [pair[0], pair[1]] as SortPair), [key, "Asc"]];
  }
  return [[key, "Asc"]];
}

export const CARD_WIDTH = 224;
export const CARD_GAP = 12;
export const CARD_SIDE_ROOM = 28;

/** Cards per light-table row for a pane of the given width. */
export function light_table_columns(pane_width: number): number {
  return Math.max(1, Math.floor(Math.max(0, pane_width - CARD_SIDE_ROOM) / (CARD_WIDTH + CARD_GAP)));
}

/**
 * A light-table card's mosaic: the first 4 representatives, or the first 3 and a "+{more}" cell
 * when the group has more than 4 members. A row without representatives has no mosaic cells at
 * all, so no "+{more}" cell stands alone.
 */
export function mosaic_cells(row: Pick<WindowRow, "memberCount" | "repItemIds">): { cells: number[]; more: number } {
  if (row.repItemIds.length === 0) return { cells: [], more: 0 };
  if (row.memberCount > 4) return { cells: row.repItemIds.slice(0, 3), more: row.memberCount - 3 };
  return { cells: row.repItemIds.slice(0, 4), more: 0 };
}

/**
 * "{visible} duplicate groups" and its qualifier. `visible` is what the Groups tab's filters show
 * (the heading says it over either tab); `scan_total` is every group the scan found, dismissed ones
 * included, so that a filter, the Dismissed one too, reads as a part of what the scan found.
 */
export function heading_text(visible: number, scan_total: number, files_considered: number | null): string {
  let text = counted(visible, "duplicate group");
  if (visible !== scan_total) text += ` (filtered from ${format_count(scan_total)})`;
  else if (scan_total === 0 && files_considered !== null) {
    text +=
      files_considered === 0
        ? " — no comparable files were found in this folder"
        : ` — ${counted(files_considered, "file")} compared, no duplicates`;
  }
  return text;
}

/** A group's tier as the list shows it: one lower-case word. */
export const contract_word = (tier: ContractTier) => (tier === "Verified" ? "verified" : "similar");

/** The warning on the folders the scan could not read; their paths are listed behind it. */
export const unreadable_folders_text = (count: number) =>
  count === 1
    ? "1 folder could not be read — its photos were not scanned"
    : `${format_count(count)} folders could not be read — their photos were not scanned`;

/** After the paths named, the folders left unnamed. */
export const more_folders_text = (more: number) => `and ${format_count(more)} more`;

/**
 * What "Verify all identical" did: the groups it checked byte for byte, how many of them it found
 * identical, and the files it could not verify or not even read. A group checked but not found
 * identical stays contract tier Similar; copies marked Remove there by the user or a rule still go
 * into a plan. With nothing to check, it says why: files an earlier press could not read (a group
 * is checked once, so only a scan checks them again), groups an earlier press checked, groups that
 * look identical but are dismissed, or none that looks identical at all.
 */
export function promote_all_toast(outcome: PromoteAllDto): string {
  const checked = outcome.groups_promoted;
  if (checked === 0) return nothing_checked_text(outcome);
  const identical = outcome.groups_verified;
  const files = outcome.members_unverified;
  let text = `${counted(checked, "group")} checked byte for byte, ${format_count(identical)} found identical`;
  if (files > 0) {
    text += ` — ${counted(files, "file")} not verified`;
    const unread = outcome.members_unreadable;
    if (unread > 0) text += `, ${format_count(unread)} could not be read (scan again to check ${unread === 1 ? "it" : "them"})`;
  }
  if (identical < checked) {
    const rest = checked - identical;
    const which = rest === 1 ? "the group not all identical stays" : `the ${format_count(rest)} groups not all identical stay`;
    text += `; ${which} ${contract_word("Similar")}: nothing there is marked for you, but copies you mark Remove can go into a plan`;
  }
  return text;
}

/** A press that found no group to check. */
function nothing_checked_text(outcome: PromoteAllDto): string {
  const unread = outcome.members_unreadable_before;
  if (unread > 0) {
    return `${counted(unread, "file")} could not be read when checked — scan again to check ${unread === 1 ? "it" : "them"}`;
  }
  const before = outcome.groups_promoted_before;
  if (before === 1) return "Nothing was left to check: the group that looks identical was checked byte for byte already";
  if (before > 1) {
    return `Nothing was left to check: the ${format_count(before)} groups that look identical were checked byte for byte already`;
  }
  // Checked or not, a dismissed group is left alone; the filter is where it can be found.
  const dismissed = outcome.groups_dismissed;
  if (dismissed === 1) return "Nothing was left to check: the group that looks identical is dismissed (see the Dismissed filter)";
  if (dismissed > 1) {
    return `Nothing was left to check: the ${format_count(dismissed)} groups that look identical are dismissed (see the Dismissed filter)`;
  }
  return "No group looks identical, so none could be checked byte for byte: photos that only look similar cannot be checked, so their marks stay out of every plan — mark Keep and clear their marks, or dismiss them";
}

/**
 * The inspector's line on a group's tiers, and what its marks can do: a group checked and found
 * identical needs no word; one checked and not all identical plans the removals the user or a
 * rule marked; one that looks identical waits for its check; one that only looks similar can
 * never be checked, so nothing of it is ever planned.
 */
export function group_tier_line(detail: Pick<GroupDetailDto, "perceptual_tier" | "contract_tier" | "promoted">): string {
  const looks = detail.perceptual_tier === "LooksIdentical" ? "Looks identical" : "Looks similar";
  let line = `${looks} · contract tier ${detail.contract_tier}`;
  if (detail.contract_tier !== "Verified") {
    if (detail.perceptual_tier !== "LooksIdentical") {
      line += " — cannot be checked byte for byte, so its marks stay out of every plan";
    } else if (detail.promoted) {
      line +=
        " — checked byte for byte, not all identical: nothing is marked for you, and the copies you or a rule mark Remove go into a plan";
    } else {
      line += " — not checked byte for byte yet: its marks go into a plan once “Verify all identical” has checked it";
    }
  }
  if (detail.promoted) line += " · promoted";
  return line;
}

/** The toast after an undo or redo. */
export function mark_change_toast(action: "undo" | "redo", change: MarkChangeDto): string {
  const verb = action === "undo" ? "Undid" : "Redid";
  const mark = change.mark ?? "cleared";
  return (
    `${verb}: member #${change.item_id} in group #${change.group_id} → ${mark} · ` +
    `${change.undo_depth} to undo / ${change.redo_depth} to redo`
  );
}

/** The toast after a refused undo or redo. */
export function mark_change_failure_toast(action: "undo" | "redo", error: unknown): string {
  if (command_error(error)?.kind === "UndoEmpty") return `Nothing to ${action}`;
  return format_error(error, (refusal) => `${refusal.kind}: replay refused`);
}

export const pin_toast = (item_id: number) =>
  `Member #${item_id} pinned as survivor — rules skip it, removal marks refused`;

/**
 * What a dismissal of a verified group is worth: its record names the group verified, and a new
 * scan builds every group unverified, so the record dismisses nothing there.
 */
export const VERIFIED_DISMISSAL_CAVEAT =
  'This group is verified, so the mark holds for this review only: a new scan shows it again, and only "Not a duplicate" marks made before verifying are kept across scans.';

/**
 * The toast after a dismissal or undismissal; `unsaved` when the change is not in the library's
 * dismissal file (its save failed), which the toast then says (and which outlasts no scan, however
 * it was made); `verified` when the group dismissed was verified, whose mark no new scan keeps.
 */
export function dismiss_toast(
  group_id: number,
  dismissed: boolean,
  unsaved: UnsavedDismissal | null = null,
  verified = false,
): string {
  const done = dismissed
    ? `Group #${group_id} dismissed (not a duplicate) — marks cleared and inert`
    : `Group #${group_id} visible again — the cleared marks were not restored`;
  if (unsaved !== null) return `${done}; not saved (${unsaved.cause}), so it holds only until the next scan or until Quendry closes`;
  return dismissed && verified ? `${done}. ${VERIFIED_DISMISSAL_CAVEAT}` : done;
}

/** A dismissal or undismissal the native side could not save, with the cause it gave. */
export const unsaved_dismissal_notice = (dismissed: boolean, cause: string) =>
  `Your ${dismissed ? "dismissal" : "undismissal"} could not be saved (${cause}); it holds only until the next scan or until Quendry closes`;

/** The badge of a group whose dismissal (or undismissal) is not saved, and its tooltip. */
export const UNSAVED_DISMISSAL_BADGE = "dismissed · not saved";
export const UNSAVED_UNDISMISSAL_BADGE = "undismissal not saved";
export const UNSAVED_SHORT_BADGE = "not saved";
export const unsaved_badge_tip = (unsaved: UnsavedDismissal) => unsaved_dismissal_notice(unsaved.dismissed, unsaved.cause);

/** The count and the ids of the groups shown again that were dismissed after verifying. */
type GroupsBackKey = "dismissed_before_rescan" | "dismissed_before_rescan_group_ids";

/**
 * The note on the library's dismissal records. Its first line tells what the scan did with them:
 * the groups it dismissed again and the records that named no group's files (the scan's counts,
 * which later changes do not make untrue). Its second counts the groups the person dismissed
 * after verifying that are shown again, a decision a new review does not re-apply, names them by
 * the numbers the list shows, and tells how to mark them so that it does; `back_now` is the
 * dismissal summary last read, which follows each change (null before it is read).
 */
export function dismissal_note_lines(
  scan: Pick<ScanSummary, "dismissed" | "stale_dismissals" | GroupsBackKey>,
  back_now: Pick<DismissalSummaryDto, GroupsBackKey> | null,
): string[] {
  const lines: string[] = [];
  const { dismissed, stale_dismissals: stale } = scan;
  if (dismissed > 0 || stale > 0) {
    let text = `${format_count(dismissed)} ${plural(dismissed, "group")} auto-suppressed by your earlier dismissals (see the Dismissed filter)`;
    if (stale > 0) {
      text += ` · ${format_count(stale)} stale dismissal ${plural(stale, "record")} matched nothing and ${stale === 1 ? "was" : "were"} not applied`;
    }
    lines.push(`${text}.`);
  }
  const { dismissed_before_rescan: back, dismissed_before_rescan_group_ids: ids } = back_now ?? scan;
  if (back > 0) {
    // What works in every state: a mark made before the group is verified (by "Verify bytes" or
    // "Verify all identical") is kept by the next scan; one made after is not, and a group
    // verified in this review is verified until the next scan.
    const [it, is] = back === 1 ? ["it", "is"] : ["them", "are"];
    const they = back === 1 ? "it" : "they";
    const named = ids.length > 0 ? ` (${group_ids_text(ids)})` : "";
    lines.push(
      `${format_count(back)} ${plural(back, "group")}${named} you marked "Not a duplicate" after verifying ${it} ${is} back: ` +
        `a new scan keeps only the "Not a duplicate" marks made while a group is not yet verified. ` +
        `To keep ${it}, mark ${it} before verifying ${it}; if ${they} ${is} verified in this review, scan again first.`,
    );
  }
  return lines;
}

/** Group ids as a list says them: "#3", "#3 and #5", "#3, #5 and #9", at most `shown` of them. */
function group_ids_text(ids: number[], shown = 5): string {
  const named = ids.slice(0, shown).map((id) => `#${id}`);
  const more = ids.length - named.length;
  if (more > 0) return `${named.join(", ")} and ${format_count(more)} more`;
  if (named.length === 1) return named[0];
  return `${named.slice(0, -1).join(", ")} and ${named[named.length - 1]}`;
}

/**
 * The lines over the list while changes are not saved: which groups' dismissals (and which
 * undismissals) the file does not hold, why, and that they hold only until the next scan (which
 * builds its review from the file) or until Quendry closes.
 */
export function unsaved_dismissals_lines(unsaved: UnsavedDismissal[]): string[] {
  const lines: string[] = [];
  for (const dismissed of [true, false]) {
    const of = unsaved.filter((u) => u.dismissed === dismissed);
    if (of.length === 0) continue;
    const word = dismissed ? "dismissal" : "undismissal";
    const ids = group_ids_text(of.map((u) => u.group_id));
    lines.push(
      of.length === 1
        ? `The ${word} of group ${ids} could not be saved (${of[0].cause}); it holds only until the next scan or until Quendry closes.`
        : `${format_count(of.length)} ${word}s could not be saved (${of[0].cause}): groups ${ids}. They hold only until the next scan or until Quendry closes.`,
    );
  }
  return lines;
}

export const NO_UNRESOLVED = "No unresolved groups after this one";

/** A removal's size difference to its keeper: a sign, then the size of its magnitude. */
export function delta_text(delta_bytes: number): string {
  const sign = delta_bytes > 0 ? "+" : delta_bytes < 0 ? "−" : "±";
  return `${sign}${format_bytes(Math.abs(delta_bytes))}`;
}

export const plural = (count: number, word: string) => `${word}${count === 1 ? "" : "s"}`;
