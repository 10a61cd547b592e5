// The plan's list rows, worked out one at a time: every row of groups of different sizes in order,
// the same as listing them all; and on recorded plans, the removals the run leaves to a person
// marked and left out of what it moves.
import { describe, expect, it } from "vitest";
import type { PlanGroupDto, PlanPreview } from "../native/plan_records";
import { recorded } from "../testing/native_fixtures";
import { plan_rows } from "./plan_rows";
import { plan_sums } from "./plan_texts";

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
      { group: false, text: "/lib/a/0.jpg (2.0 KB, human)", left: false },
      { group: true, text: "verified — keeps /lib/b/keep.jpg (marked Keep)" },
      { group: false, text: "/lib/b/0.jpg (2.0 KB, human)", left: false },
      { group: false, text: "/lib/b/1.jpg (2.0 KB, human)", left: false },
      { group: false, text: "/lib/b/2.jpg (2.0 KB, human)", left: false },
      { group: true, text: "verified — keeps /lib/c/keep.jpg (marked Keep)" },
      { group: true, text: "verified — keeps /lib/d/keep.jpg (marked Keep)" },
      { group: false, text: "/lib/d/0.jpg (2.0 KB, human)", left: false },
      { group: false, text: "/lib/d/1.jpg (2.0 KB, human)", left: false },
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

describe("the removals a run leaves to a person", () => {
  const recorded_plan = (name: string) => recorded<PlanPreview>("plan_preview_subset", name);
  // The recorded "default" plan: a rule's choices in two verified groups and in one group whose
  // copies were checked and are not all identical ("similar"), which the run skips.
  const a_person_marked_the_similar_ones = () => {
    const shown = recorded_plan("default");
    for (const removal of shown.groups[2].removals) removal.decision = "human";
    return shown;
  };

  it.each<[string, () => PlanPreview, { files: number; bytes: number }, { files: number; bytes: number }]>([
    ["a rule's choices in a similar group", () => recorded_plan("default"), { files: 3, bytes: 27810 }, { files: 2, bytes: 18540 }],
    ["the same, the rule applied on its own", () => recorded_plan("rule_marks"), { files: 3, bytes: 27810 }, { files: 2, bytes: 18540 }],
    ["promotion's choices, all in verified groups", () => recorded_plan("all_included"), { files: 3, bytes: 27810 }, { files: 0, bytes: 0 }],
    ["a person's marks in the similar group", a_person_marked_the_similar_ones, { files: 5, bytes: 46350 }, { files: 0, bytes: 0 }],
  ])("%s: what the run moves and what it leaves", (_name, made, moved, left) => {
    const shown = made();
    const sums = plan_sums(shown);
    expect(sums).toEqual({ moved, left });
    // Together they are the plan's own totals.
    expect(sums.moved.files + sums.left.files).toBe(shown.total_removals);
    expect(sums.moved.bytes + sums.left.bytes).toBe(shown.total_bytes);
  });

  it("marks exactly the rows of the removals the run skips, and says so in their text", () => {
    const rows = plan_rows(recorded_plan("default"));
    const all = Array.from({ length: rows.count }, (_, i) => rows.row(i));
    const left = all.filter((row) => !row.group && row.left).map((row) => row.text);
    expect(left).toEqual([
      "/home/user/Pictures/library/burst/b2.bmp (9.1 KB, auto — left to you; the run skips it)",
      "/home/user/Pictures/library/burst/b3.bmp (9.1 KB, auto — left to you; the run skips it)",
    ]);
    // The verified groups' rule choices are moved, and their rows read as before.
    expect(all.filter((row) => !row.group && !row.left).map((row) => row.text)).toEqual([
      "/home/user/Pictures/library/b/s0-copy.bmp (9.1 KB, auto)",
      "/home/user/Pictures/library/a/s1.bmp (9.1 KB, auto)",
      "/home/user/Pictures/library/b/s1-copy.bmp (9.1 KB, auto)",
    ]);
    const marked_by_hand = plan_rows(a_person_marked_the_similar_ones());
    expect(Array.from({ length: marked_by_hand.count }, (_, i) => marked_by_hand.row(i)).some((row) => !row.group && row.left)).toBe(false);
  });
});
