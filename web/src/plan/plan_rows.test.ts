// The plan's list rows, worked out one at a time: every row of groups of different sizes in order,
// the same as listing them all.
import { describe, expect, it } from "vitest";
import type { PlanGroupDto, PlanPreview } from "../native/plan_records";
import { plan_rows } from "./plan_rows";

function group(name: string, removals: number): PlanGroupDto {
  return {
    group_id: name,
    tier: "verified",
    survivor_path: `/lib/${name}/keep.jpg`,
    survivor_reason: "marked Keep",
    removals: Array.from({ length: removals }, (_, k) => ({ path: `/lib/${name}/${k}.jpg`, size_bytes: 2048, decision: "human" })),
  };
}

function plan(groups: PlanGroupDto[]): PlanPreview {
  return {
    digest: "ab".repeat(32),
    plan_scope: "executable_subset",
    groups,
    total_removals: 0,
    total_bytes: 0,
    skipped: { entries: [], groups: 0, per_reason: {}, included_groups: groups.length, marked_groups_total: groups.length },
  } as unknown as PlanPreview;
}

describe("plan rows", () => {
  it("lists each group's head and then its removals, for groups of every size", () => {
    const rows = plan_rows(plan([group("a", 1), group("b", 3), group("c", 0), group("d", 2)]));
    const texts = Array.from({ length: rows.count }, (_, i) => rows.row(i));
    expect(texts).toEqual([
      { group: true, text: "verified — keeps /lib/a/keep.jpg (marked Keep)" },
      { group: false, text: "/lib/a/0.jpg (2.0 KB, human)" },
      { group: true, text: "verified — keeps /lib/b/keep.jpg (marked Keep)" },
      { group: false, text: "/lib/b/0.jpg (2.0 KB, human)" },
      { group: false, text: "/lib/b/1.jpg (2.0 KB, human)" },
      { group: false, text: "/lib/b/2.jpg (2.0 KB, human)" },
      { group: true, text: "verified — keeps /lib/c/keep.jpg (marked Keep)" },
      { group: true, text: "verified — keeps /lib/d/keep.jpg (marked Keep)" },
      { group: false, text: "/lib/d/0.jpg (2.0 KB, human)" },
      { group: false, text: "/lib/d/1.jpg (2.0 KB, human)" },
    ]);
  });

  it("finds any row of a long plan and counts nothing for an empty one", () => {
    const groups = Array.from({ length: 10_000 }, (_, g) => group(`g${g}`, 1 + (g % 3)));
    const rows = plan_rows(plan(groups));
    expect(rows.count).toBe(10_000 + groups.reduce((sum, g) => sum + g.removals.length, 0));
    expect(rows.row(rows.count - 1).text).toBe("/lib/g9999/0.jpg (2.0 KB, human)");
    // Group 5000 starts after 5000 heads and removals of 1, 2, 3, ... repeating.
    const before = 5000 + Array.from({ length: 5000 }, (_, g) => 1 + (g % 3)).reduce((a, b) => a + b, 0);
    expect(rows.row(before).text).toBe("verified — keeps /lib/g5000/keep.jpg (marked Keep)");
    expect(plan_rows(plan([])).count).toBe(0);
  });
});
