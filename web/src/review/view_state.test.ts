import { describe, expect, it } from "vitest";
import type { ContractTier, GroupDetailDto, MarkChangeDto, PerceptualTier, PromoteAllDto, SortPair } from "../native/review_records";
import { plan_tier_wording, skip_reason_wording } from "../plan/plan_texts";
import { recorded } from "../testing/native_fixtures";
import { MARK_ROWS } from "./HelpOverlay";
import {
  contract_word,
  promote_all_toast,
  delta_text,
  dismiss_toast,
  dismissal_note_lines,
  group_tier_line,
  heading_text,
  light_table_columns,
  more_folders_text,
  unreadable_folders_text,
  mosaic_cells,
  mark_change_failure_toast,
  mark_change_toast,
  normalize_path_query,
  pin_toast,
  sort_after_click,
} from "./view_state";

describe("sort click rule", () => {
  const three: SortPair[] = [
    ["WastedBytes", "Desc"],
    ["Bytes", "Asc"],
    ["Tier", "Asc"],
  ];
  it.each<[string, SortPair[], Parameters<typeof sort_after_click>[1], boolean, SortPair[]]>([
    ["initial Desc key clicked: removed, empty list", [["WastedBytes", "Desc"]], "WastedBytes", false, []],
    ["clicked again from empty: Asc", [], "WastedBytes", false, [["WastedBytes", "Asc"]]],
    ["Asc turns Desc in place", [["Bytes", "Desc"], ["Tier", "Asc"]], "Tier", false, [["Bytes", "Desc"], ["Tier", "Desc"]]],
    ["a Desc key is removed, also with shift", three, "WastedBytes", true, [["Bytes", "Asc"], ["Tier", "Asc"]]],
    ["an Asc key turns Desc, also with shift", three, "Bytes", true, [["WastedBytes", "Desc"], ["Bytes", "Desc"], ["Tier", "Asc"]]],
    ["shift appends", [["WastedBytes", "Desc"]], "Bytes", true, [["WastedBytes", "Desc"], ["Bytes", "Asc"]]],
    ["shift with three keys keeps them", three, "FolderCount", true, three],
    ["shift on an empty list starts one", [], "Bytes", true, [["Bytes", "Asc"]]],
    ["plain click replaces", three, "FolderCount", false, [["FolderCount", "Asc"]]],
  ])("%s", (_name, sort, key, shift, expected) => {
    const before = JSON.stringify(sort);
    expect(sort_after_click(sort, key, shift)).toEqual(expected);
    expect(JSON.stringify(sort)).toBe(before);
  });
});

describe("light table columns", () => {
  it.each([
    [0, 1],
    [400, 1],
    [499, 1],
    [500, 2],
    [735, 2],
    [736, 3],
    [971, 3],
    [972, 4],
    [1000, 4],
  ])("%i px → %i", (width, columns) => {
    expect(light_table_columns(width)).toBe(columns);
  });
});

describe("normalize_path_query", () => {
  // A backslash is an ordinary character of a Linux name: a folder may well be called `\\?\scans`.
  it.each<[string, string | null]>([
    ["\\\\?\\scans", "\\\\?\\scans"],
    ["\\\\?\\", "\\\\?\\"],
    ["\\\\nas\\share", "\\\\nas\\share"],
    ["/home/ann/\\\\?\\scans/", "/home/ann/\\\\?\\scans/"],
    ["  /home/ann/Photos  ", "/home/ann/Photos"],
    ["   ", null],
    ["", null],
  ])("%j → %j", (text, query) => {
    expect(normalize_path_query(text)).toBe(query);
  });
});

describe("light-table mosaic", () => {
  it.each<[number, number[], number[], number]>([
    [4, [1, 2, 3, 4], [1, 2, 3, 4], 0],
    [5, [1, 2, 3, 4], [1, 2, 3], 2],
    [2, [1, 2], [1, 2], 0],
    // A short window row carries no representatives: no cells, and no "+n" on its own.
    [7, [], [], 0],
    [3, [], [], 0],
  ])("%i members, representatives %j", (memberCount, repItemIds, cells, more) => {
    expect(mosaic_cells({ memberCount, repItemIds })).toEqual({ cells, more });
  });
});

describe("heading", () => {
  it.each<[number, number, number | null, string]>([
    // 20 found, 2 of them dismissed: the Dismissed filter shows 2 of the 20 the scan found, and the
    // other filters count from the same 20.
    [2, 20, 60, "2 duplicate groups (filtered from 20)"],
    [18, 20, 60, "18 duplicate groups (filtered from 20)"],
    [20, 20, 60, "20 duplicate groups"],
    // Every group found is dismissed: not a folder without duplicates.
    [0, 3, 9, "0 duplicate groups (filtered from 3)"],
    [0, 0, 120, "0 duplicate groups — 120 files compared, no duplicates"],
    [0, 0, 0, "0 duplicate groups — no comparable files were found in this folder"],
    [0, 0, null, "0 duplicate groups"],
    [12, 50_000, 150_000, "12 duplicate groups (filtered from 50,000)"],
    [50_000, 50_000, 150_000, "50,000 duplicate groups"],
    [1, 1, 2, "1 duplicate group"],
    [1, 150, 1_200, "1 duplicate group (filtered from 150)"],
    [0, 0, 1, "0 duplicate groups — 1 file compared, no duplicates"],
  ])("%i shown of %i found", (visible, scan_total, considered, text) => {
    expect(heading_text(visible, scan_total, considered)).toBe(text);
  });
});

describe("folders the scan could not read", () => {
  it.each<[number, string]>([
    [1, "1 folder could not be read — its photos were not scanned"],
    [2, "2 folders could not be read — their photos were not scanned"],
    [1200, "1,200 folders could not be read — their photos were not scanned"],
  ])("%i", (count, text) => {
    expect(unreadable_folders_text(count)).toBe(text);
  });

  it("the folders not named", () => {
    expect(more_folders_text(1234)).toBe("and 1,234 more");
  });
});

describe("Verify all identical", () => {
  // The counts come from the recorded reply; each case changes only the fields it is about.
  it.each<[string, Partial<PromoteAllDto>, string]>([
    ["as recorded", {}, "2 groups checked byte for byte, 1 found identical — 3 files not verified; the group not all identical stays similar: nothing there is marked for you, but copies you mark Remove can go into a plan"],
    ["all identical", { groups_promoted: 2, groups_verified: 2, members_unverified: 0 }, "2 groups checked byte for byte, 2 found identical"],
    [
      "four checked, none identical",
      { groups_promoted: 4, groups_verified: 0, members_unverified: 6 },
      "4 groups checked byte for byte, 0 found identical — 6 files not verified; the 4 groups not all identical stay similar: nothing there is marked for you, but copies you mark Remove can go into a plan",
    ],
    ["one checked, identical", { groups_promoted: 1, groups_verified: 1, members_unverified: 0 }, "1 group checked byte for byte, 1 found identical"],
    [
      "nothing looks identical",
      { groups_promoted: 0, groups_verified: 0, members_verified: 0, members_unverified: 0, groups_promoted_before: 0, groups_dismissed: 0 },
      "No group looks identical, so none could be checked byte for byte: photos that only look similar cannot be checked, so their marks stay out of every plan — mark Keep and clear their marks, or dismiss them",
    ],
    [
      "a second press, as recorded",
      recorded<PromoteAllDto>("promote_all", "checked_already"),
      "Nothing was left to check: the 3 groups that look identical were checked byte for byte already",
    ],
    [
      "the one identical-looking group checked already",
      { groups_promoted: 0, groups_verified: 0, members_verified: 0, members_unverified: 0, groups_promoted_before: 1 },
      "Nothing was left to check: the group that looks identical was checked byte for byte already",
    ],
    [
      "a photo its user could not read, as recorded",
      recorded<PromoteAllDto>("promote_all", "unreadable"),
      "3 groups checked byte for byte, 1 found identical — 5 files not verified, 1 could not be read (scan again to check it); the 2 groups not all identical stay similar: nothing there is marked for you, but copies you mark Remove can go into a plan",
    ],
    [
      "three photos not read",
      { groups_promoted: 1, groups_verified: 0, members_unverified: 3, members_unreadable: 3 },
      "1 group checked byte for byte, 0 found identical — 3 files not verified, 3 could not be read (scan again to check them); the group not all identical stays similar: nothing there is marked for you, but copies you mark Remove can go into a plan",
    ],
    [
      "a second press after the permissions were mended, as recorded",
      recorded<PromoteAllDto>("promote_all", "unreadable_checked"),
      "1 file could not be read when checked — scan again to check it",
    ],
    [
      "files not read among groups that were checked",
      { ...recorded<PromoteAllDto>("promote_all", "checked_already"), members_unreadable_before: 4 },
      "4 files could not be read when checked — scan again to check them",
    ],
    [
      "every group that looks identical dismissed, as recorded",
      recorded<PromoteAllDto>("promote_all", "all_dismissed"),
      "Nothing was left to check: the 3 groups that look identical are dismissed (see the Dismissed filter)",
    ],
    [
      "the one group that looks identical dismissed",
      { groups_promoted: 0, groups_verified: 0, members_verified: 0, members_unverified: 0, groups_promoted_before: 0, groups_dismissed: 1 },
      "Nothing was left to check: the group that looks identical is dismissed (see the Dismissed filter)",
    ],
  ])("%s", (_name, counts, shown) => {
    expect(promote_all_toast({ ...recorded<PromoteAllDto>("promote_all"), ...counts })).toBe(shown);
  });

  it("never reports more groups verified than it found identical", () => {
    const shown = promote_all_toast({ ...recorded<PromoteAllDto>("promote_all"), groups_promoted: 4, groups_verified: 0 });
    expect(shown).not.toMatch(/\b4 groups verified\b/);
    expect(shown).toContain("0 found identical");
  });

  it("names a group's tier with the list's own word", () => {
    const shown = promote_all_toast({ ...recorded<PromoteAllDto>("promote_all"), groups_promoted: 2, groups_verified: 1 });
    const listed = contract_word("Similar");
    expect(shown).toContain(` stays ${listed}:`);
  });
});

describe("the note on dismissals", () => {
  const back_line = (groups: string, pronoun: "it" | "them") => {
    const [is, they] = pronoun === "it" ? ["is", "it"] : ["are", "they"];
    return (
      `${groups} you marked "Not a duplicate" after verifying ${pronoun} ${is} back: a new scan keeps only the "Not a duplicate" marks made while a group is not yet verified. ` +
      `To keep ${pronoun}, mark ${pronoun} before verifying ${pronoun}; if ${they} ${is} verified in this review, scan again first.`
    );
  };
  const APPLIED_1 = "1 group auto-suppressed by your earlier dismissals (see the Dismissed filter).";
  it.each<[string, [number, number, number[]], string[]]>([
    ["nothing applied or missed", [0, 0, []], []],
    ["one applied", [1, 0, []], [APPLIED_1]],
    [
      "two applied, one stale",
      [2, 1, []],
      ["2 groups auto-suppressed by your earlier dismissals (see the Dismissed filter) · 1 stale dismissal record matched nothing and was not applied."],
    ],
    [
      "none applied, three stale",
      [0, 3, []],
      ["0 groups auto-suppressed by your earlier dismissals (see the Dismissed filter) · 3 stale dismissal records matched nothing and were not applied."],
    ],
    ["one back alone, named", [0, 0, [4]], [back_line("1 group (#4)", "it")]],
    ["three back beside one applied, each named", [1, 0, [2, 7, 11]], [APPLIED_1, back_line("3 groups (#2, #7 and #11)", "them")]],
    // Named as the list shows them (from #0), five at most; the rest counted.
    ["seven back: five named, two counted", [0, 0, [0, 3, 5, 8, 13, 21, 34]], [back_line("7 groups (#0, #3, #5, #8, #13 and 2 more)", "them")]],
  ])("%s", (_name, [dismissed, stale_dismissals, ids], lines) => {
    const scan = { dismissed, stale_dismissals, dismissed_before_rescan: ids.length, dismissed_before_rescan_group_ids: ids };
    expect(dismissal_note_lines(scan, null)).toEqual(lines);
  });

  it("counts and names the groups that are back as the summary does once it is read", () => {
    const scan = { dismissed: 1, stale_dismissals: 0, dismissed_before_rescan: 3, dismissed_before_rescan_group_ids: [2, 7, 11] };
    const now = (ids: number[]) => ({ dismissed_before_rescan: ids.length, dismissed_before_rescan_group_ids: ids });
    expect(dismissal_note_lines(scan, now([7]))).toEqual([APPLIED_1, back_line("1 group (#7)", "it")]);
    expect(dismissal_note_lines(scan, now([]))).toEqual([APPLIED_1]);
  });

  it("still counts the groups back from a reply that does not name them", () => {
    const scan = { dismissed: 0, stale_dismissals: 0, dismissed_before_rescan: 2, dismissed_before_rescan_group_ids: [] };
    expect(dismissal_note_lines(scan, null)).toEqual([back_line("2 groups", "them")]);
  });
});

describe("toasts", () => {
  const change = (mark: MarkChangeDto["mark"]): MarkChangeDto => ({
    group_id: 3,
    item_id: 12,
    mark,
    undo_depth: 2,
    redo_depth: 1,
  });
  it("undo and redo", () => {
    expect(mark_change_toast("undo", change("Remove"))).toBe(
      "Undid: member #12 in group #3 → Remove · 2 to undo / 1 to redo",
    );
    expect(mark_change_toast("redo", change(null))).toBe(
      "Redid: member #12 in group #3 → cleared · 2 to undo / 1 to redo",
    );
  });
  it.each<[string, "undo" | "redo", unknown, string]>([
    ["empty undo", "undo", { kind: "UndoEmpty", message: "nothing" }, "Nothing to undo"],
    ["empty redo", "redo", { kind: "UndoEmpty" }, "Nothing to redo"],
    ["stale", "undo", { kind: "StaleUndo", message: "the group changed" }, "StaleUndo: the group changed"],
    ["no message", "redo", { kind: "PinnedSurvivor" }, "PinnedSurvivor: replay refused"],
    ["a plain text", "undo", "no review model", "no review model"],
  ])("%s", (_name, action, error, text) => {
    expect(mark_change_failure_toast(action, error)).toBe(text);
  });
  it("pin and dismiss", () => {
    expect(pin_toast(7)).toBe("Member #7 pinned as survivor — rules skip it, removal marks refused");
    expect(dismiss_toast(4, true)).toBe("Group #4 dismissed (not a duplicate) — marks cleared and inert");
    expect(dismiss_toast(4, false)).toBe("Group #4 visible again — the cleared marks were not restored");
  });
  it("a dismissal of a verified group says that a new scan shows the group again; an undismissal or an unsaved one does not", () => {
    const caveat =
      'This group is verified, so the mark holds for this review only: a new scan shows it again, and only "Not a duplicate" marks made before verifying are kept across scans.';
    expect(dismiss_toast(4, true, null, true)).toBe(`Group #4 dismissed (not a duplicate) — marks cleared and inert. ${caveat}`);
    expect(dismiss_toast(4, false, null, true)).toBe("Group #4 visible again — the cleared marks were not restored");
    // Not saved, the mark holds until the next scan however it was made, as the toast says.
    expect(dismiss_toast(4, true, { group_id: 4, dismissed: true, cause: "the disk is full" }, true)).toBe(
      "Group #4 dismissed (not a duplicate) — marks cleared and inert; not saved (the disk is full), so it holds only until the next scan or until Quendry closes",
    );
  });
  it.each([
    [0, "±0 B"],
    [1536, "+1.5 KB"],
    [-1024, "−1.0 KB"],
  ])("removal delta %i → %s", (delta, text) => {
    expect(delta_text(delta)).toBe(text);
  });
});

describe("Help on photos not verified", () => {
  const row = () => MARK_ROWS.find((r) => r.swatch === "needs")!.text;
  it("says which marks go into a plan in each case, in the plan screen's words", () => {
    expect(row()).toContain("not checked byte for byte yet, so none of its group's marks go into a plan");
    expect(row()).toContain(`go into a plan as ${plan_tier_wording("verified")}`);
    expect(row()).toContain(`the copies you or a rule mark Remove go into a plan as ${plan_tier_wording("similar")}`);
    expect(row()).toContain(`(${skip_reason_wording("member_unverifiable")})`);
    expect(row()).toContain("Photos that only look similar cannot be checked, so their marks stay out of every plan.");
  });
});

describe("a group's tier line in the inspector", () => {
  const group = (perceptual_tier: PerceptualTier, contract_tier: ContractTier, promoted: boolean) =>
    ({ perceptual_tier, contract_tier, promoted }) as GroupDetailDto;
  it.each<[string, GroupDetailDto, string]>([
    ["checked, all identical", group("LooksIdentical", "Verified", true), "Looks identical · contract tier Verified · promoted"],
    [
      "checked, not all identical",
      group("LooksIdentical", "Similar", true),
      "Looks identical · contract tier Similar — checked byte for byte, not all identical: nothing is marked for you, and the copies you or a rule mark Remove go into a plan · promoted",
    ],
    [
      "not checked yet",
      group("LooksIdentical", "Similar", false),
      "Looks identical · contract tier Similar — not checked byte for byte yet: its marks go into a plan once “Verify all identical” has checked it",
    ],
    [
      "only looks similar",
      group("LooksSimilar", "Similar", false),
      "Looks similar · contract tier Similar — cannot be checked byte for byte, so its marks stay out of every plan",
    ],
  ])("%s", (_name, detail, line) => {
    expect(group_tier_line(detail)).toBe(line);
  });
});
