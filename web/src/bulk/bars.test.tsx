// The Rules and Folders bars on a fake native side: the preference stack, the dry run and its
// overlay, applying and clearing, adding and removing roles, Preferred renumbering, error lines.
import { describe, expect, it } from "vitest";
import { FakeBridge, Rejection } from "../testing/fake_bridge";
import { fake_review_ops } from "../testing/fake_review_ops";
import type { BulkRuleSummary, FolderRoleRowDto } from "../native/bulk_records";
import { applied_text, bar_error_text, cleared_text, preferred_rank_changes, preview_note, summary_text } from "./bulk_texts";
import { recorded } from "../testing/native_fixtures";
import { FoldersBar } from "./FoldersBar";
import { RulesBar } from "./RulesBar";
import { settle } from "../testing/settle";
import { no_resize_observer, test_container } from "../testing/test_container";
import { FakeReview } from "../testing/fake_review";
import { flat_review_state } from "../testing/review_state_flat";
import { ReviewScreen } from "../review/ReviewScreen";
import type { ReviewSlots } from "../review/operations";
import type { ReviewState } from "../review/review_state";

const page = test_container();

const text = page.text;
const button = (label: string) => {
  const found = [...page.root.querySelectorAll("button")].find((b) => b.textContent?.trim() === label || b.title === label || b.getAttribute("aria-label") === label);
  if (!found) throw new Error(`no button "${label}" in: ${text()}`);
  return found;
};
const flush = () => settle(3);
const choose = (select: HTMLSelectElement, value: string) => {
  select.value = value;
  select.dispatchEvent(new Event("change"));
};

/** The review screen over a fake review of 12 groups, with the bars `slots` mounts in it. */
function render_review(slots: ReviewSlots, on_state?: (state: ReviewState) => void) {
  page.render(() => (
    <ReviewScreen
      summary={{ groups: 12, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, files_scanned: null, files_considered: 24, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] }}
      library_root="/photos"
      active={true}
      report_header_stats={() => {}}
      open_plan={() => {}}
      slots={slots}
      on_state={on_state}
    />
  ));
}

const summary: BulkRuleSummary = {
  groups_touched: 12,
  marks_set: 30,
  dry_run: false,
  groups_skipped_leave_one: 0,
  groups_skipped_pinned_conflict: 2,
  groups_skipped_dismissed: 0,
  groups_skipped_scope: 5,
  groups_skipped_protected: 0,
  groups_skipped_missing_dimensions: 0,
  survivors_pinned_respected: 1,
  members_spared_series_leave_one: 0,
  auto_premarks_taken: 0,
};

describe("rule texts", () => {
  it("the summary leaves out zero skip counts", () => {
    expect(summary_text(summary)).toBe(
      "12 groups touched · 30 marks set · 2 skipped (pinned conflict) · 5 skipped (scope) · 1 pinned respected",
    );
    expect(summary_text({ ...summary, dry_run: true, groups_skipped_pinned_conflict: 0, groups_skipped_scope: 0, survivors_pinned_respected: 0 })).toBe(
      "12 groups touched · 30 marks would be set",
    );
  });
});

describe("what the rule texts say of Verify's automatic pre-marks", () => {
  const rule = (name: string) => recorded<BulkRuleSummary>("apply_bulk_rule", name);
  const cleared = (name: string) => recorded<BulkRuleSummary>("clear_rule_marks", name);

  it.each<[string, () => string, string]>([
    [
      "a rule that takes 5 pre-marks: its preview says so, and that clearing leaves them unmarked",
      () => preview_note(rule("dry_run_over_pre_marks")),
      "Applying resets previous rule marks in the groups it decides and re-decides them; a group it skips (outside its scope, or any other skip counted above) keeps its rule marks. Hand marks are never touched. It also re-decides 5 Verified auto pre-marks: they become rule marks, and “Clear rule marks” will then leave those members unmarked (verifying again does not pre-mark them). Applying clears the undo ring.",
    ],
    [
      "applied, it names them",
      () => applied_text(rule("applied_over_pre_marks")),
      "4 groups touched · 10 marks set · 5 auto pre-marks re-decided · undo ring cleared — “Clear rule marks” will leave those members unmarked",
    ],
    [
      "clearing names the pre-marks that went with the rule's marks",
      () => cleared_text(cleared("pre_marks_taken")),
      "10 rule marks cleared · hand marks kept · 5 auto pre-marks went with them (those members are unmarked now)",
    ],
    [
      "one pre-mark",
      () => cleared_text({ ...cleared("pre_marks_taken"), marks_set: 2, auto_premarks_taken: 1 }),
      "2 rule marks cleared · hand marks kept · 1 auto pre-mark went with them (that member is unmarked now)",
    ],
    [
      "no pre-mark taken: the preview keeps its note",
      () => preview_note(rule("dry_run")),
      "Applying resets previous rule marks in the groups it decides and re-decides them; a group it skips (outside its scope, or any other skip counted above) keeps its rule marks. Hand marks and Verified auto pre-marks are never touched. Applying clears the undo ring — “Clear rule marks” is the revert affordance.",
    ],
    ["no pre-mark taken: the applied toast", () => applied_text(rule("applied")), "4 groups touched · 10 marks set · undo ring cleared — “Clear rule marks” reverts"],
    ["no pre-mark taken: clearing keeps them", () => cleared_text(cleared("default")), "10 rule marks cleared · hand marks and auto pre-marks kept"],
  ])("%s", (_name, shown, text) => {
    expect(shown()).toBe(text);
  });

  it("verify all, apply a rule, clear its marks: in the review screen, each text says what became of the pre-marks", async () => {
    no_resize_observer();
    const fake = new FakeBridge().install();
    new FakeReview(12).install(fake);
    let summary = "default";
    fake
      .on("capabilities", () => ({ accepted_extensions: ["bmp"], known_unsupported: [] }))
      .on("decision_summary", () => recorded("decision_summary", summary))
      .on("promote_all", () => {
        summary = "pre_marked";
        return recorded("promote_all", "pre_marks");
      })
      .on("apply_bulk_rule", (args) => {
        if ((args.rule as { dry_run: boolean }).dry_run) return rule("dry_run_over_pre_marks");
        summary = "rule_over_pre_marks";
        return rule("applied_over_pre_marks");
      })
      .on("clear_rule_marks", () => {
        summary = "pre_marks_cleared";
        return cleared("pre_marks_taken");
      });
    render_review({ rules_bar: RulesBar });
    const flush_all = () => settle(6);
    const toast = () => page.root.querySelector(".toast")?.textContent ?? null;
    const marked = () => page.root.querySelector(".plan-bar span")!.textContent!.split(" · ")[0];
    await flush_all();
    expect(marked()).toBe("0 files");

    button("Verify all identical").click();
    await flush_all();
    expect(toast()).toMatch(/^3 groups checked byte for byte, 2 found identical/);
    expect(marked()).toBe("3 files");

    [...page.root.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Rules"))!.click();
    await flush_all();
    choose(page.root.querySelector<HTMLSelectElement>('select[aria-label="Add a keep preference"]')!, "Largest");
    button("Preview").click();
    await flush_all();
    expect(page.root.querySelector(".rule-preview-note")!.textContent).toBe(preview_note(rule("dry_run_over_pre_marks")));
    expect(page.root.querySelector(".rule-preview-note")!.textContent).toContain("re-decides 5 Verified auto pre-marks");

    button("Apply these marks").click();
    await flush_all();
    expect(toast()).toContain("5 auto pre-marks re-decided");
    expect(marked()).toBe("6 files");

    button("Clear rule marks").click();
    await flush_all();
    expect(toast()).toBe("10 rule marks cleared · hand marks kept · 5 auto pre-marks went with them (those members are unmarked now)");
    expect(marked()).toBe("0 files");
  });
});

describe("rules bar", () => {
  function mount_rules(fake: FakeBridge) {
    fake.install();
    const { ops } = fake_review_ops();
    page.render(() => <RulesBar ops={ops} />);
    return ops;
  }
  const add_select = () => page.root.querySelector<HTMLSelectElement>('select[aria-label="Add a keep preference"]');

  it("stacks at most three distinct preferences; removing one brings the choice back", () => {
    mount_rules(new FakeBridge());
    expect(button("Preview").disabled).toBe(true);
    choose(add_select()!, "Largest");
    choose(add_select()!, "Newest");
    choose(add_select()!, "ShortestPath");
    expect([...page.root.querySelectorAll(".chip")].map((c) => c.textContent!.replace(/[↑↓×]/g, ""))).toEqual([
      "1. Largest",
      "2. Newest",
      "3. Shortest path",
    ]);
    expect(add_select()).toBeNull();
    button("Move Largest down").click();
    expect(page.root.querySelector(".chip")!.textContent).toContain("1. Newest");
    button("Remove Newest").click();
    const offered = [...add_select()!.options].map((o) => o.value);
    expect(offered).toContain("Newest");
    expect(offered).not.toContain("Largest");
    expect(offered).not.toContain("ShortestPath");
  });

  it("the dry run shows all nine lines with zeros and toasts nothing; Apply toasts, clears undo and reloads", async () => {
    const fake = new FakeBridge({
      apply_bulk_rule: (args) => ({ ...summary, dry_run: (args.rule as { dry_run: boolean }).dry_run }),
    });
    const ops = mount_rules(fake);
    choose(add_select()!, "Largest");
    choose(page.root.querySelector<HTMLSelectElement>('select[aria-label="Rule scope"]')!, "VerifiedOnly");
    button("Preview").click();
    await flush();
    expect(fake.calls[0]).toEqual({ cmd: "apply_bulk_rule", args: { rule: { keep: ["Largest"], scope: "VerifiedOnly", dry_run: true } } });
    const overlay = page.root.querySelector('[aria-label="Rule preview"]')!;
    expect(overlay.textContent).toContain("Rule preview — Largest");
    expect(overlay.textContent).toContain("scope: Verified only · dry run — nothing has been marked yet");
    expect([...overlay.querySelectorAll("li")].map((li) => li.textContent)).toEqual([
      "12 groups would receive marks",
      "30 rule-origin marks would be set",
      "0 groups skipped — leave-one cannot be satisfied",
      "2 groups skipped — pinned survivor conflict",
      "0 groups skipped — dismissed",
      "5 groups skipped — outside the scope",
      "0 groups skipped — every member is in a Protected folder",
      "0 groups skipped — a candidate has no dimensions (highest-resolution rule)",
      "1 pinned survivor respected",
    ]);
    expect(ops.toast).not.toHaveBeenCalled();
    expect(ops.set_modal).toHaveBeenLastCalledWith(expect.any(Function));
    button("Apply these marks").click();
    await flush();
    expect(fake.calls[1].args).toEqual({ rule: { keep: ["Largest"], scope: "VerifiedOnly", dry_run: false } });
    expect(ops.toast).toHaveBeenCalledWith(
      "12 groups touched · 30 marks set · 2 skipped (pinned conflict) · 5 skipped (scope) · 1 pinned respected · undo ring cleared — “Clear rule marks” reverts",
    );
    expect(ops.clear_undo_depths).toHaveBeenCalledOnce();
    expect(ops.reload_list).toHaveBeenCalledOnce();
    expect(page.root.querySelector('[aria-label="Rule preview"]')).toBeNull();
    expect(ops.set_modal).toHaveBeenLastCalledWith(null);
  });

  it("a rule for the verified groups only, over an earlier rule's marks: the overlay counts the groups outside its scope, and its note says a skipped group keeps its rule marks", async () => {
    const reply = recorded<BulkRuleSummary>("apply_bulk_rule", "dry_run_verified_only");
    const fake = new FakeBridge({ apply_bulk_rule: () => reply });
    mount_rules(fake);
    choose(add_select()!, "Largest");
    choose(page.root.querySelector<HTMLSelectElement>('select[aria-label="Rule scope"]')!, "VerifiedOnly");
    button("Preview").click();
    await flush();
    expect(fake.calls[0].args).toEqual({ rule: { keep: ["Largest"], scope: "VerifiedOnly", dry_run: true } });
    const overlay = page.root.querySelector('[aria-label="Rule preview"]')!;
    const lines = [...overlay.querySelectorAll("li")].map((li) => li.textContent);
    expect(lines).toContain("2 groups skipped — outside the scope");
    // The note comes after the counts it refers to.
    const note = overlay.querySelector(".rule-preview-note")!;
    expect(overlay.querySelector("ul")!.compareDocumentPosition(note) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(note.textContent).toBe(
      "Applying resets previous rule marks in the groups it decides and re-decides them; a group it skips (outside its scope, or any other skip counted above) keeps its rule marks. Hand marks and Verified auto pre-marks are never touched. Applying clears the undo ring — “Clear rule marks” is the revert affordance.",
    );
  });

  it("a refused apply shows above the inspector and closes the overlay", async () => {
    let dry = true;
    const refusal = { kind: "NoActiveReview", message: "run a scan first" };
    const fake = new FakeBridge({
      apply_bulk_rule: () => {
        if (dry) return { ...summary, dry_run: true };
        throw new Rejection(refusal);
      },
    });
    const ops = mount_rules(fake);
    choose(add_select()!, "Oldest");
    button("Preview").click();
    await flush();
    dry = false;
    button("Apply these marks").click();
    await flush();
    expect(ops.show_error).toHaveBeenCalledWith(expect.objectContaining(refusal));
    expect(ops.reload_list).not.toHaveBeenCalled();
    expect(page.root.querySelector('[aria-label="Rule preview"]')).toBeNull();
  });

  it("the stack and scope survive closing and reopening the bar", () => {
    const fake = new FakeBridge().install();
    const { ops } = fake_review_ops();
    page.render(() => <RulesBar ops={ops} />);
    choose(add_select()!, "Oldest");
    choose(page.root.querySelector<HTMLSelectElement>('select[aria-label="Rule scope"]')!, "SimilarOnly");
    page.unmount();
    page.render(() => <RulesBar ops={ops} />);
    expect(page.root.querySelector(".chip")!.textContent).toContain("1. Oldest");
    expect(page.root.querySelector<HTMLSelectElement>('select[aria-label="Rule scope"]')!.value).toBe("SimilarOnly");
    expect(fake.calls).toEqual([]);
  });

  it("clearing rule marks toasts the count and reloads", async () => {
    const fake = new FakeBridge({ clear_rule_marks: () => ({ ...recorded<BulkRuleSummary>("clear_rule_marks"), marks_set: 7 }) });
    const ops = mount_rules(fake);
    button("Clear rule marks").click();
    await flush();
    expect(ops.toast).toHaveBeenCalledWith("7 rule marks cleared · hand marks and auto pre-marks kept");
    expect(ops.clear_undo_depths).toHaveBeenCalledOnce();
    expect(ops.reload_list).toHaveBeenCalledOnce();
  });
});

function role(role_id: number, kind: FolderRoleRowDto["role"], rank: number, path = `/lib/f${role_id}`): FolderRoleRowDto {
  return { role_id, role: kind, rank, display_path: path, member_count: 3, group_count: 2 };
}

describe("preferred renumbering", () => {
  it.each<[string, FolderRoleRowDto[], number, -1 | 1, { roleId: number; rank: number }[]]>([
    ["first of 0, 1, 2 moved down", [role(1, "Preferred", 0), role(2, "Preferred", 1), role(3, "Preferred", 2)], 1, 1, [{ roleId: 2, rank: 0 }, { roleId: 1, rank: 1 }]],
    ["ranks 3 and 7", [role(1, "Preferred", 3), role(2, "Preferred", 7)], 2, -1, [{ roleId: 2, rank: 0 }, { roleId: 1, rank: 1 }]],
    ["ties by id, other kinds ignored", [role(9, "Protected", 0), role(5, "Preferred", 1), role(4, "Preferred", 1)], 5, -1, [{ roleId: 5, rank: 0 }]],
    ["the first cannot move up", [role(1, "Preferred", 0), role(2, "Preferred", 1)], 1, -1, []],
  ])("%s", (_name, roles, id, step, changes) => {
    expect(preferred_rank_changes(roles, id, step)).toEqual(changes);
  });
});

describe("bar errors", () => {
  it.each<[unknown, string]>([
    [{ kind: "RoleDuplicate", existing_role_id: 4, message: "the folder is already Protected" }, "RoleDuplicate: the folder is already Protected"],
    [{ kind: "RoleDuplicate", existing_role_id: 4 }, "RoleDuplicate: an existing role (#4) already covers this folder"],
    [{ kind: "RoleNotFound", role_id: 9 }, "RoleNotFound: role #9 no longer exists"],
    [{ kind: "RoleOutsideLibrary" }, "RoleOutsideLibrary: refused"],
  ])("%j", (error, line) => {
    expect(bar_error_text(error)).toBe(line);
  });
});

describe("folders bar", () => {
  function roles_native(initial: FolderRoleRowDto[]) {
    let roles = [...initial];
    let next = 10;
    const fake = new FakeBridge({
      list_folder_roles: () => roles,
      add_folder_role: (args) => {
        if (roles.some((r) => r.display_path === args.path)) throw new Rejection({ kind: "RoleDuplicate", existing_role_id: 4 });
        const row = role(next++, args.role as FolderRoleRowDto["role"], 0, String(args.path));
        roles.push(row);
        // The added role comes back without its member and group counts.
        const { member_count: _members, group_count: _groups, ...added } = row;
        return added;
      },
      remove_folder_role: (args) => {
        roles = roles.filter((r) => r.role_id !== args.roleId);
        return null;
      },
      set_preferred_rank: (args) => {
        roles = roles.map((r) => (r.role_id === args.roleId ? { ...r, rank: Number(args.rank) } : r));
        return null;
      },
    });
    return fake;
  }
  async function mount_folders(fake: FakeBridge) {
    fake.install();
    const { ops } = fake_review_ops();
    page.render(() => <FoldersBar ops={ops} />);
    await flush();
    return ops;
  }
  const field = () => page.root.querySelector<HTMLInputElement>('input[aria-label="Folder path"]')!;
  const type = (value: string) => {
    field().value = value;
    field().dispatchEvent(new Event("input", { bubbles: true }));
  };
  const enter = () => field().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));

  it("adds a role by Enter with the path trimmed, then a duplicate shows the bar's error; empty Enter sends nothing", async () => {
    const fake = roles_native([]);
    const ops = await mount_folders(fake);
    expect(text()).toContain("no folder roles — add a folder below to protect or prefer it");
    expect(ops.set_folder_role_count).toHaveBeenLastCalledWith(0);
    type("   ");
    enter();
    await flush();
    expect(fake.names()).toEqual(["list_folder_roles"]);
    type("  /mock-library/2016 ");
    enter();
    await flush();
    expect(fake.calls[1]).toEqual({ cmd: "add_folder_role", args: { path: "/mock-library/2016", role: "Protected" } });
    expect(ops.toast).toHaveBeenCalledWith("Folder role added: /mock-library/2016 → Protected");
    expect(field().value).toBe("");
    expect(ops.reload_list).toHaveBeenCalledOnce();
    expect(ops.set_folder_role_count).toHaveBeenLastCalledWith(1);
    expect(text()).toContain("protected/mock-library/2016· 3 files · 2 groups");
    type("/mock-library/2016");
    button("Add").click();
    await flush();
    expect(page.root.querySelector(".bar-error")!.textContent).toBe("RoleDuplicate: an existing role (#4) already covers this folder");
    button("Remove this folder role — its protection/preference stops applying").click();
    await flush();
    expect(ops.toast).toHaveBeenLastCalledWith("Folder role removed — its protection/preference no longer applies");
    expect(page.root.querySelector(".bar-error")).toBeNull();
    expect(ops.set_folder_role_count).toHaveBeenLastCalledWith(0);
  });

  it("moving the first of three Preferred roles down sends two rank calls in order, then re-reads", async () => {
    const fake = roles_native([role(1, "Preferred", 0), role(2, "Preferred", 1), role(3, "Preferred", 2), role(4, "Protected", 0)]);
    const ops = await mount_folders(fake);
    const tags = () => [...page.root.querySelectorAll(".role-tag")].map((t) => t.textContent);
    expect(tags()).toEqual(["protected", "preferred · #0", "preferred · #1", "preferred · #2"]);
    const downs = [...page.root.querySelectorAll<HTMLButtonElement>('button[title="Less preferred (higher rank)"]')];
    expect(downs.map((b) => b.disabled)).toEqual([false, false, true]);
    downs[0].click();
    await flush();
    expect(fake.calls.filter((c) => c.cmd === "set_preferred_rank").map((c) => c.args)).toEqual([
      { roleId: 2, rank: 0 },
      { roleId: 1, rank: 1 },
    ]);
    expect(fake.names().at(-1)).toBe("list_folder_roles");
    expect(ops.reload_list).toHaveBeenCalledOnce();
    expect([...page.root.querySelectorAll(".role-path")].map((p) => p.textContent)).toEqual(["/lib/f4", "/lib/f2", "/lib/f1", "/lib/f3"]);
  });

  it("a failing rank call stops the sequence and shows in the bar", async () => {
    const fake = roles_native([role(1, "Preferred", 3), role(2, "Preferred", 7)]).on("set_preferred_rank", () => {
      throw new Rejection({ kind: "RoleNotFound", role_id: 2 });
    });
    await mount_folders(fake);
    page.root.querySelector<HTMLButtonElement>('button[title="Less preferred (higher rank)"]')!.click();
    await flush();
    expect(fake.names().filter((n) => n === "set_preferred_rank")).toHaveLength(1);
    expect(page.root.querySelector(".bar-error")!.textContent).toBe("RoleNotFound: role #2 no longer exists");
  });
});

describe("a path typed into the Folders bar inside the review screen", () => {
  const flush_all = () => settle(6);
  const key = (k: string, target: EventTarget) => {
    const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
  };
  /** Types as the web view does into a focused field: the key, then the text it put in. */
  const type = (field: HTMLInputElement, text: string) => {
    for (const k of text) {
      if (!key(k, field).defaultPrevented) {
        field.value += k;
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }
    }
  };

  async function review_with_folders_bar() {
    no_resize_observer();
    const fake = new FakeBridge().install();
    const model = new FakeReview(12).install(fake);
    fake.on("capabilities", () => ({ accepted_extensions: ["jpg"], known_unsupported: [] }));
    let state!: ReturnType<typeof flat_review_state>;
    render_review({ folders_bar: FoldersBar }, (s) => (state = flat_review_state(s)));
    await flush_all();
    await state.open_group(2);
    await flush_all();
    const folders = [...page.root.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Folders"))!;
    folders.click();
    await flush_all();
    const field = () => page.root.querySelector<HTMLInputElement>('input[aria-label="Folder path"]')!;
    field().focus();
    return { fake, model, field, folders, marks: () => fake.names().filter((n) => n === "set_member_mark").length };
  }

  it("keeps its keys when the field loses the focus under the person's fingers, or is drawn anew", async () => {
    const { field, folders, marks } = await review_with_folders_bar();
    type(field(), "/tmp/s");
    // The page redraws and the field loses the focus: the next keys arrive at the body.
    field().blur();
    expect(document.activeElement).toBe(document.body);
    for (const k of "1/p") key(k, document.body);
    await flush_all();
    expect(marks()).toBe(0);
    expect(document.activeElement).toBe(field());
    expect(field().value).toBe("/tmp/s1/p");

    // The bar drawn anew (closed and opened again): a new field holds the path, without the focus.
    const before = field();
    folders.click();
    await flush_all();
    folders.click();
    await flush_all();
    expect(field()).not.toBe(before);
    expect(document.activeElement).not.toBe(field());
    key("1", document.body);
    key("Backspace", document.body);
    key("2", document.body);
    await flush_all();
    expect(marks()).toBe(0);
    expect(field().value).toBe("/tmp/s1/p2");
    expect(document.activeElement).toBe(field());
  });

  it("lets the shortcuts have the keys once the person moved elsewhere", async () => {
    const { field, marks } = await review_with_folders_bar();
    type(field(), "/tmp/s");
    field().blur();
    // A press on the list: the person aims the keys again.
    page.root.querySelector(".review-list-pane")!.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    key("1", document.body);
    await flush_all();
    expect(marks()).toBe(1);
    expect(field().value).toBe("/tmp/s");
  });
});
