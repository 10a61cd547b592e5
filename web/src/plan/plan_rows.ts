// The plan preview as the rows of its list: each group's head, then its removals.
import type { PlanPreview } from "../native/plan_records";
import { format_bytes } from "../util/format_bytes";
import { plan_tier_wording } from "./plan_texts";

export type PlanRow = { group: true; text: string } | { group: false; text: string };

/**
 * The plan as a list of rows (each group's head, then its removals), worked out only for the rows
 * in sight: `starts` holds the row of every group's head, so a plan of tens of thousands of groups
 * costs one number per group until rows are shown.
 */
export interface PlanRows {
  count: number;
  row(index: number): PlanRow;
}

export function plan_rows(plan: PlanPreview): PlanRows {
  const starts: number[] = [];
  let count = 0;
  for (const group of plan.groups) {
    starts.push(count);
    count += 1 + group.removals.length;
  }
  const row = (index: number): PlanRow => {
    // The last group whose head is at or before the row.
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle] <= index) low = middle;
      else high = middle - 1;
    }
    const group = plan.groups[low];
    const at = index - starts[low];
    if (at === 0) {
      return {
        group: true,
        text: `${plan_tier_wording(group.tier)} — keeps ${group.survivor_path} (${group.survivor_reason})`,
      };
    }
    const removal = group.removals[at - 1];
    return {
      group: false,
      text: `${removal.path} (${format_bytes(removal.size_bytes)}, ${removal.decision})`,
    };
  };
  return { count, row };
}
