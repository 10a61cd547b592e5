// Details of the groups around the open one, read ahead so that j and k can show the next group
// at once, and dropped when a change may have made them stale.
import { invoke } from "../native/bridge";
import type { GroupDetailDto } from "../native/review_records";

/** Whether two details are the same answer (members, marks, tags and edges alike). */
export function same_detail(a: GroupDetailDto | null, b: GroupDetailDto): boolean {
  return a !== null && a.group_id === b.group_id && JSON.stringify(a) === JSON.stringify(b);
}

/** How many details read ahead are kept: the open group's and its two neighbours', and a spare. */
const NEAR_DETAILS = 4;

/**
 * Details read ahead, by group id, each with the change count it was asked at. A change of one
 * group (mark, pin, dismissal, promotion, undo) drops that group's; a change that can touch many
 * (a rule, a folder role, "Verify all identical") drops them all. An answer asked before a change
 * of its group is not kept.
 */
export function create_near_details() {
  const kept = new Map<number, GroupDetailDto>();
  // Groups being read ahead, with the change count each was asked at.
  const asking = new Map<number, number>();
  let changes = 0;
  let all_changed_at = 0;
  const changed_at = new Map<number, number>();

  const current = (group_id: number, asked: number) =>
    asked >= all_changed_at && (changed_at.get(group_id) ?? 0) <= asked;

  function put(group_id: number, value: GroupDetailDto, asked: number): void {
    if (!current(group_id, asked)) return;
    kept.delete(group_id);
    kept.set(group_id, value);
    while (kept.size > NEAR_DETAILS) kept.delete(kept.keys().next().value!);
  }

  return {
    now: () => changes,
    get: (group_id: number) => kept.get(group_id) ?? null,
    put,
    /** Reads a group's detail ahead, unless it is kept or a current read of it is under way. */
    ask(group_id: number): void {
      if (kept.has(group_id)) return;
      const pending = asking.get(group_id);
      if (pending !== undefined && current(group_id, pending)) return;
      const asked = changes;
      asking.set(group_id, asked);
      invoke("group_detail", { groupId: group_id })
        .then(
          (value) => put(group_id, value, asked),
          // The step to that group reads it again and shows its failure.
          () => {},
        )
        .finally(() => {
          if (asking.get(group_id) === asked) asking.delete(group_id);
        });
    },
    changed(group_id: number): void {
      changes += 1;
      changed_at.set(group_id, changes);
      kept.delete(group_id);
    },
    all_changed(): void {
      changes += 1;
      all_changed_at = changes;
      changed_at.clear();
      kept.clear();
    },
  };
}
