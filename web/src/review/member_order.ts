// Orders of a group's members: the inspector's shown order, the first compare pair, focus mode's
// suggested keeper and order, leave-one, and accepting the suggestion.
import type { GroupDetailDto, MarkValue, MemberDto } from "../native/review_records";

export type MemberOrder = "size" | "date" | "path";

const by_size_desc = (a: MemberDto, b: MemberDto) => b.size_bytes - a.size_bytes || a.item_id - b.item_id;

const keeps = (m: MemberDto) => m.mark === "Keep" || m.pinned || (m.keep_reason !== null && m.mark !== "Remove");

/** The members as the inspector shows them: sorted, then the first keeper moved to the front. */
export function member_order(members: readonly MemberDto[], order: MemberOrder): MemberDto[] {
  const sorted = [...members];
  if (order === "size") sorted.sort(by_size_desc);
  else if (order === "date") sorted.sort((a, b) => a.mtime_unix - b.mtime_unix || a.item_id - b.item_id);
  else sorted.sort((a, b) => a.path.localeCompare(b.path) || a.item_id - b.item_id);
  const keeper = sorted.findIndex(keeps);
  if (keeper > 0) sorted.unshift(...sorted.splice(keeper, 1));
  return sorted;
}

function largest_not_removed(members: readonly MemberDto[]): MemberDto | undefined {
  return [...members].filter((m) => m.mark !== "Remove").sort(by_size_desc)[0];
}

/** The two members the compare selection starts with (one for a single-member group). */
export function initial_compare_pair(members: readonly MemberDto[]): number[] {
  if (members.length === 0) return [];
  const candidate = largest_not_removed(members) ?? members[0];
  if (members.length === 1) return [candidate.item_id];
  const removed = members.find((m) => m.mark === "Remove" && m.item_id !== candidate.item_id);
  if (removed) return [candidate.item_id, removed.item_id];
  const other =
    [...members].sort(by_size_desc).find((m) => m.item_id !== candidate.item_id) ??
    members.find((m) => m.item_id !== candidate.item_id)!;
  return [candidate.item_id, other.item_id];
}

/** Focus mode's keeper: a marked or reasoned keeper first, else the largest survivor. */
export function suggest_keeper(members: readonly MemberDto[]): MemberDto | undefined {
  return members.find(keeps) ?? largest_not_removed(members) ?? members[0];
}

/** The suggested keeper, then every other member by size (largest first). */
export function focus_order(members: readonly MemberDto[]): MemberDto[] {
  const keeper = suggest_keeper(members);
  if (!keeper) return [];
  return [keeper, ...members.filter((m) => m !== keeper).sort(by_size_desc)];
}

/** Whether marking this member Remove would leave the group without a survivor. */
export function is_last_survivor(members: readonly MemberDto[], member: MemberDto): boolean {
  return member.mark !== "Remove" && members.filter((m) => m.mark !== "Remove").length === 1;
}

export type MarkOperation = (group_id: number, item_id: number, mark: MarkValue) => Promise<unknown>;

/**
 * Marks the suggested keeper Keep, then every other unprotected copy Remove, one at a time.
 * Stops at a failed keeper mark; a failed removal is reported and the next one still tried.
 * Answers the last failure, or null.
 */
export async function accept_suggestion(detail: GroupDetailDto, mark: MarkOperation): Promise<unknown> {
  if (detail.dismissed) return null;
  const order = focus_order(detail.members);
  const keeper = order[0];
  if (!keeper) return null;
  if (keeper.mark !== "Keep") {
    try {
      await mark(detail.group_id, keeper.item_id, "keep");
    } catch (error) {
      return error;
    }
  }
  let failure: unknown = null;
  for (const member of order.slice(1)) {
    if (member.mark === "Remove" || member.folder_role?.kind === "Protected") continue;
    try {
      await mark(detail.group_id, member.item_id, "remove");
    } catch (error) {
      failure = error;
    }
  }
  return failure;
}
