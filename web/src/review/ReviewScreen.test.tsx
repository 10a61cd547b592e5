// The review screen in jsdom on a fake review: opening calls, view modes, the inspector's
// controls, the comparison overlay, focus mode and Help, driven by clicks and keys.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import type { HeaderStats } from "./header_stats";
import { demo_group, FakeReview } from "../testing/fake_review";
import { KEYS } from "../util/storage";
import { KEY_ROWS, MARK_ROWS } from "./HelpOverlay";
import { ReviewScreen } from "./ReviewScreen";
import { thumbnail_loader } from "./thumbnail_loader";
import { settle, settle_until } from "../testing/settle";
import { no_resize_observer, test_container } from "../testing/test_container";
import { recorded, recorded_error, recorded_event } from "../testing/native_fixtures";
import type { ScanCompleteDto, ScanSummary } from "../native/records";
import type { GroupDetailDto } from "../native/review_records";
import { VERIFIED_DISMISSAL_CAVEAT } from "./view_state";
import { flat_review_state, type FlatReviewState as ReviewState } from "../testing/review_state_flat";

const page = test_container();
let fake: FakeBridge;
let model: FakeReview;

beforeEach(() => {
  localStorage.clear();
  no_resize_observer();
  fake = new FakeBridge().install();
  model = new FakeReview(40).install(fake);
  fake.on("capabilities", () => ({ accepted_extensions: ["jpg", "png"], known_unsupported: ["heic"] }));
});

const flush = () => settle(6);
const text = page.text;
const button = (label: string, within: ParentNode = page.root) => {
  const found = [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no button "${label}"`);
  return found;
};
const key = (k: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) => {
  const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};

const SUMMARY: ScanSummary = {
  groups: 40,
  skipped_invalid: 2,
  dismissed: 0,
  stale_dismissals: 0,
  files_scanned: null,
  files_considered: 120,
  unreadable_folders: 0,
  unreadable_folder_paths: [],
  dismissed_before_rescan: 0,
  dismissed_before_rescan_group_ids: [],
};

async function mount(active = true, summary = SUMMARY) {
  let state!: ReviewState;
  const stats: HeaderStats[] = [];
  page.render(
    () => (
      <ReviewScreen
        summary={summary}
        library_root="/photos"
        active={active}
        report_header_stats={(s) => stats.push(s)}
        open_plan={() => {}}
        on_state={(s) => (state = flat_review_state(s))}
      />
    ),
  );
  await flush();
  return { state, stats };
}

/** Gives every element a size, so that the virtual lists draw rows in jsdom. */
function sized_elements() {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(900);
}

const tile = (item_id: number) => page.root.querySelector<HTMLElement>(`.member-tile[data-item="${item_id}"]`)!;

/** The summary of the recorded scan-complete `which`, as the scan screen hands it on. */
function scanned(which: string): ScanSummary {
  const done = recorded_event<ScanCompleteDto>("scan-complete", which);
  return { ...done, files_considered: done.files_considered ?? null, files_scanned: done.files_considered ?? null };
}

describe("the folders the scan could not read", () => {
  it("are a warning outside the notes (which hide on a low window), the folders named behind it", async () => {
    await mount(true, scanned("unreadable_folders"));
    const warning = page.root.querySelector<HTMLDetailsElement>("details.unreadable-warning")!;
    expect(warning.querySelector("summary")!.textContent).toBe(
      "22 folders could not be read — their photos were not scanned" + "Show the folders",
    );
    expect(warning.closest(".review-notes")).toBeNull();
    expect(page.root.querySelector(".review-notes")!.textContent).not.toContain("could not be read — their photos");
    // It stands between the toolbar and the workspace, where the heading is.
    expect(warning.previousElementSibling!.classList.contains("review-toolbar")).toBe(true);
    expect(warning.open).toBe(false);
    warning.open = true;
    warning.dispatchEvent(new Event("toggle"));
    await flush();
    expect(warning.querySelector(".unreadable-toggle")!.textContent).toBe("Hide the folders");
    const items = [...warning.querySelectorAll(".unreadable-folders li")];
    expect(items).toHaveLength(21);
    const first = items[0].querySelector<HTMLElement>(".path")!;
    expect(first.title).toBe("/home/user/Pictures/library/locked");
    expect(first.textContent).toBe("/home/user/Pictures/library/locked");
    expect(items[19].textContent).toBe("/home/user/Pictures/library/locked-18");
    expect(items[20].textContent).toBe("and 2 more");
  });

  it("are not mentioned after a scan that read every folder", async () => {
    await mount(true, scanned("real"));
    expect(text()).toContain("3 files could not be read (undecodable or unstable during scan) — not in any group.");
    expect(text()).not.toContain("could not be read — their photos were not scanned");
    expect(page.root.querySelector(".unreadable-folders")).toBeNull();
    expect(page.root.querySelector(".unreadable-warning")).toBeNull();
  });
});

describe("the note on dismissals", () => {
  const note = () => [...page.root.querySelectorAll(".dismissal-note")].map((line) => line.textContent);
  const SCAN_LINE =
    "1 group auto-suppressed by your earlier dismissals (see the Dismissed filter) · 1 stale dismissal record matched nothing and was not applied.";
  const back = (k: string, verb: string, pronoun: string) => {
    const they = pronoun === "it" ? "it" : "they";
    return (
      `${k} you marked "Not a duplicate" after verifying ${pronoun} ${verb} back: a new scan keeps only the "Not a duplicate" marks made while a group is not yet verified. ` +
      `To keep ${pronoun}, mark ${pronoun} before verifying ${pronoun}; if ${they} ${verb} verified in this review, scan again first.`
    );
  };

  /** Answers the dismissal summary from the recorded case `next`; `served` is the case last answered. */
  function summaries(first: string) {
    const answers: { next: string; served: string | null } = { next: first, served: null };
    fake.on("dismissal_summary", () => {
      answers.served = answers.next;
      return recorded("dismissal_summary", answers.next);
    });
    return answers;
  }

  /** The note once the page has read the summary (`recorded_case`) that follows `action` on `group`. */
  async function note_after(state: ReviewState, answers: ReturnType<typeof summaries>, recorded_case: string, group: number, action: string) {
    answers.next = recorded_case;
    await state.open_group(group);
    await flush();
    answers.served = null;
    button(action).click();
    await settle_until(() => answers.served === recorded_case, `no summary read after ${recorded_case}`);
    await flush();
    return note();
  }

  it("counts and names the groups dismissed after verifying that are back, and follows the summary as they are verified, dismissed again and undismissed", async () => {
    // The native side's answers after a rescan of a library where two groups were dismissed after
    // verifying, one before, and one whose photo was edited since; then at each step the person takes.
    const answers = summaries("back");
    const { state } = await mount(true, scanned("dismissed_after_verifying"));
    expect(note()).toEqual([SCAN_LINE, back("2 groups (#0 and #1)", "are", "them")]);

    answers.next = "back_verified";
    button("Verify all identical").click();
    await settle_until(() => fake.names().filter((n) => n === "dismissal_summary").length === 2, "no summary after verifying");
    await flush();
    expect(note()).toEqual([SCAN_LINE, back("2 groups (#0 and #1)", "are", "them")]);

    // Dismissed again, one and then the other: the note counts what is left, then says nothing of them.
    const steps: [string, number, string, string[]][] = [
      ["one_back", 5, "Not a duplicate (d)", [SCAN_LINE, back("1 group (#1)", "is", "it")]],
      ["none_back", 6, "Not a duplicate (d)", [SCAN_LINE]],
      ["undismissed_after_verifying", 5, "Undismiss (D)", [SCAN_LINE]],
    ];
    for (const [recorded_case, group, action, lines] of steps) {
      expect(await note_after(state, answers, recorded_case, group, action), recorded_case).toEqual(lines);
    }
  });

  it("counts stale records in the plural after a rescan that missed two", async () => {
    fake.on("dismissal_summary", () => recorded("dismissal_summary", "two_stale"));
    await mount(true, scanned("two_stale"));
    expect(note()).toEqual([
      "0 groups auto-suppressed by your earlier dismissals (see the Dismissed filter) · 2 stale dismissal records matched nothing and were not applied.",
      back("1 group (#1)", "is", "it"),
    ]);
  });

  it("says nothing of the group back once it is marked before verifying, nor once it is brought back on purpose", async () => {
    // The native side's answers after the second rescan, where one group marked after verifying is
    // back: the person marks it again (not verified in this review), then undismisses it.
    const answers = summaries("two_stale");
    const { state } = await mount(true, scanned("two_stale"));
    const [scan_line] = note();
    expect(note()).toEqual([scan_line, back("1 group (#1)", "is", "it")]);
    expect(await note_after(state, answers, "marked_before_verifying", 6, "Not a duplicate (d)")).toEqual([scan_line]);
    expect(await note_after(state, answers, "brought_back", 6, "Undismiss (D)")).toEqual([scan_line]);
  });

  it("keeps the scan's count and names of the groups that are back while the summary cannot be read", async () => {
    fake.on("dismissal_summary", () => {
      throw new Rejection({ kind: "NoActiveReview", message: "no review model: run a scan first" });
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await mount(true, scanned("dismissed_after_verifying"));
    expect(errors).toHaveBeenCalledWith("[grid] dismissal summary failed", expect.anything());
    expect(note()).toEqual([SCAN_LINE, back("2 groups (#0 and #1)", "are", "them")]);
  });

  it("is not shown after a scan that applied and missed no dismissal", async () => {
    await mount(true, scanned("real"));
    expect(note()).toEqual([]);
    expect(text()).not.toMatch(/auto-suppressed|stale dismissal|after verifying/);
  });
});

// A person who verifies first and then marks a group "Not a duplicate" is told at once what a
// new scan does with that mark, after the usual words: the toast and the inspector, from the
// native side's answers for a verified group and its dismissal.
describe('"Not a duplicate" on a verified group', () => {
  const toast = () => page.root.querySelector(".toast")?.textContent ?? null;
  const banner = () => page.root.querySelector(".dismissed-banner > span")?.textContent ?? null;
  const caveat = () => page.root.querySelector(".dismissed-banner .verified-dismissal")?.textContent ?? null;
  const PART_BANNER =
    "Dismissed as not-a-duplicate — marks are inert, and the group is excluded from totals, the removals view, and plans. Undismissal restores visibility only (cleared marks are not restored).";

  it("says in the toast and the inspector that the mark holds for this review only; a group not verified is told nothing of it", async () => {
    const verified = recorded<GroupDetailDto>("group_detail", "verified");
    const dismissed = recorded<GroupDetailDto & { save_error: string | null }>("dismiss_group", "verified");
    expect([verified.promoted, verified.dismissed, dismissed.group_id, dismissed.promoted, dismissed.dismissed, dismissed.save_error]).toEqual([
      true,
      false,
      verified.group_id,
      true,
      true,
      null,
    ]);
    const id = verified.group_id;
    fake.on("group_detail", (args) => (Number(args.groupId) === id ? verified : structuredClone(model.group(Number(args.groupId)))));
    fake.on("dismiss_group", () => dismissed);
    const { state } = await mount();
    await state.open_group(id);
    await flush();
    expect(page.root.querySelector(".inspector h2")!.textContent).toBe(`Group #${id}`);
    button("Not a duplicate (d)").click();
    await settle_until(() => toast() !== null, "no toast after the dismissal");
    expect(toast()).toBe(`Group #${id} dismissed (not a duplicate) — marks cleared and inert. ${VERIFIED_DISMISSAL_CAVEAT}`);
    expect(caveat()).toBe(VERIFIED_DISMISSAL_CAVEAT);
    expect(banner()!.replace(/\s+/g, " ")).toBe(`${PART_BANNER} ${VERIFIED_DISMISSAL_CAVEAT}`);

    // A group not verified: the usual words alone.
    fake.on("dismiss_group", (args) => ({ ...structuredClone(model.group(Number(args.groupId))), dismissed: true, save_error: null }));
    await state.open_group(5);
    await flush();
    button("Not a duplicate (d)").click();
    await settle_until(() => toast()?.startsWith("Group #5") === true, "no toast after the second dismissal");
    expect(toast()).toBe("Group #5 dismissed (not a duplicate) — marks cleared and inert");
    expect(banner()!.replace(/\s+/g, " ")).toBe(PART_BANNER);
    expect(caveat()).toBeNull();
  });
});

describe("review screen", () => {
  it("sends the opening calls and reports the header stats", async () => {
    const { stats } = await mount();
    expect(new Set(fake.names())).toEqual(
      new Set(["group_view", "folder_rollup", "list_folder_roles", "capabilities", "decision_summary", "dismissal_summary", "export_report"]),
    );
    expect(fake.calls.find((c) => c.cmd === "group_view")!.args.view).toEqual({
      sort: [["WastedBytes", "Desc"]],
      tier_filter: "All",
      mark_filter: "All",
      path_query: null,
      min_group_bytes: null,
      folder_id: null,
    });
    expect(fake.calls.find((c) => c.cmd === "export_report")!.args).toEqual({ format: "Json" });
    expect(stats.at(-1)).toEqual({ readyBytes: 123_456_789, needsVerifyBytes: 2_000_000 });
    expect(text()).toContain("40 duplicate groups");
    expect(text()).toContain("40 total");
    expect(text()).toContain("2 files could not be read (undecodable or unstable during scan) — not in any group.");
    expect(text()).toContain("Comparing: jpg, png · Not compared: heic (files in these formats were skipped)");
  });

  it("Ctrl+2 shows the ledger and stores it, also from the search box; nothing acts while inactive", async () => {
    await mount();
    const search = page.root.querySelector<HTMLInputElement>("input[type=search]")!;
    expect(key("2", { ctrlKey: true }, search).defaultPrevented).toBe(true);
    await flush();
    expect(localStorage.getItem(KEYS.view_groups)).toBe("ledger");
    expect(page.root.querySelector("[aria-label='Ledger columns — scroll sideways with the arrow keys']")).not.toBeNull();
    key("?", {}, search);
    expect(page.root.querySelector("[aria-label='Help']")).toBeNull();
    page.unmount();
    page.root.replaceChildren();
    localStorage.clear();
    await mount(false);
    key("2", { ctrlKey: true });
    key("j");
    await flush();
    expect(localStorage.getItem(KEYS.view_groups)).toBeNull();
    expect(text()).toContain("Select a group to review its members.");
  });

  it("Escape in the search box clears it, then gives the keys back to the list", async () => {
    const { state } = await mount();
    const search = page.root.querySelector<HTMLInputElement>("input[type=search]")!;
    search.focus();
    search.value = "beach";
    search.dispatchEvent(new InputEvent("input", { bubbles: true }));
    expect(key("Escape", {}, search).defaultPrevented).toBe(true);
    expect(search.value).toBe("");
    expect(document.activeElement).toBe(search);
    key("Escape", {}, search);
    const list = document.activeElement as HTMLElement;
    expect(list.classList.contains("list-scroll")).toBe(true);
    key("j", {}, list);
    await flush();
    expect(state.selected()).toBe(0);
    expect(search.value).toBe("");
  });

  it("j opens the first group; 1 marks the first shown member; the other's Remove carries leave-one", async () => {
    await mount();
    key("j");
    await flush();
    expect(text()).toContain("Group #0");
    const [first, second] = [...demo_group(0).members].sort((a, b) => b.size_bytes - a.size_bytes || a.item_id - b.item_id);
    key("1");
    await flush();
    expect(tile(first.item_id).querySelector("[title='Marked for removal']")).not.toBeNull();
    const remove = button("Remove", tile(second.item_id));
    expect(remove.disabled).toBe(true);
    expect(remove.title).toBe(
      "Leave-one: every group must keep at least one file; the last survivor cannot be marked for removal",
    );
    key("3");
    await flush();
    expect(fake.names().filter((n) => n === "set_member_mark")).toHaveLength(1);
    key("z");
    await flush();
    expect(page.root.querySelector(".toast")!.textContent).toBe(
      `Undid: member #${first.item_id} in group #0 → cleared · 0 to undo / 1 to redo`,
    );
  });

  it("a refusal over the inspector belongs to its group: it goes when another group opens and when its marks are undone", async () => {
    const { state } = await mount();
    const shown_error = () => page.root.querySelector(".review-inspector-pane .error-line")?.textContent ?? null;
    const refused = () => shown_error()?.startsWith("LeaveOneViolation: ") === true;
    key("j");
    await flush();
    // Group 0 has two copies: the second removal is refused.
    key("1");
    await flush();
    key("2");
    await settle_until(refused, "the refusal in group 0");

    key("j");
    await settle_until(() => state.selected() === 1, "group 1 open");
    expect(shown_error()).toBeNull();

    // The refusal of a mark sent in group 0 arrives after group 1 opened: group 1 does not show it.
    key("k");
    await settle_until(() => state.selected() === 0, "group 0 open again");
    const answer = deferred<unknown>();
    const refuse = fake.calls.length;
    fake.on("set_member_mark", () => answer.promise);
    key("2");
    await flush();
    key("j");
    await settle_until(() => state.selected() === 1, "group 1 open again");
    expect(fake.calls.length).toBeGreaterThan(refuse);
    answer.reject(new Rejection(recorded_error("set_member_mark", "leave_one")));
    await flush();
    expect(shown_error()).toBeNull();
    model.install(fake);

    // Refused again in group 0, then the mark behind it undone: the refusal goes with it.
    key("k");
    await settle_until(() => state.selected() === 0, "group 0 open a third time");
    key("2");
    await settle_until(refused, "the refusal in group 0 again");
    key("z");
    await settle_until(() => shown_error() === null, "the refusal after the undo");
    expect(page.root.querySelector(".toast")!.textContent).toMatch(/^Undid: member #\d+ in group #0 → cleared/);
  });

  it("the fifth compare checkbox is refused; the comparison zooms within 5%..800% and takes the wheel from the page", async () => {
    const { state } = await mount();
    await state.open_group(3);
    await flush();
    const boxes = () => [...page.root.querySelectorAll<HTMLInputElement>(".compare-check input")];
    expect(boxes().filter((b) => b.checked)).toHaveLength(2);
    boxes().filter((b) => !b.checked).slice(0, 2).forEach((b) => b.click());
    await flush();
    const fifth = boxes().find((b) => !b.checked)!;
    expect(fifth.disabled).toBe(true);
    expect(fifth.closest("label")!.title).toBe("Compare is limited to 4 members");
    button("Compare (4)").click();
    await flush();
    const overlay = page.root.querySelector("[aria-label='Compare members']")!;
    expect(overlay.querySelectorAll(".compare-cell")).toHaveLength(4);
    const stage = overlay.querySelector(".compare-stage")!;
    let event!: WheelEvent;
    for (let i = 0; i < 40; i += 1) {
      event = new WheelEvent("wheel", { deltaY: -300, bubbles: true, cancelable: true });
      stage.dispatchEvent(event);
    }
    await flush();
    expect(event.defaultPrevented).toBe(true);
    expect(overlay.querySelector(".zoom-readout")!.textContent).toBe("800%");
    for (let i = 0; i < 80; i += 1) stage.dispatchEvent(new WheelEvent("wheel", { deltaY: 300, cancelable: true }));
    await flush();
    expect(overlay.querySelector(".zoom-readout")!.textContent).toBe("5%");
    button("Fit", overlay).click();
    await flush();
    expect(overlay.querySelector(".zoom-readout")!.textContent).toBe("100%");
    key("j");
    await flush();
    expect(state.selected()).toBe(3);
    key("Escape");
    await flush();
    expect(page.root.querySelector("[aria-label='Compare members']")).toBeNull();
  });

  it("focus mode: F opens the next unresolved group; Space marks the keeper and every copy but the protected one", async () => {
    const detail = model.group(1);
    detail.members[2].folder_role = { kind: "Protected", role_id: 1, display_path: "/photos/keep" };
    model.set_mark(0, demo_group(0).members[0].item_id, "keep", false);
    const { state } = await mount();
    key("F");
    await flush();
    expect(page.root.querySelector("[aria-label='Focus mode — one group at a time']")).not.toBeNull();
    expect(state.selected()).toBe(1);
    expect(text()).toContain("Group 2 of 40");
    key(" ");
    await flush();
    const marks = model.group(1).members.map((m) => m.mark);
    const keeper = [...detail.members].sort((a, b) => b.size_bytes - a.size_bytes || a.item_id - b.item_id)[0];
    detail.members.forEach((m, i) => {
      if (m.item_id === keeper.item_id) expect(marks[i]).toBe("Keep");
      else if (i === 2) expect(marks[i]).toBeNull();
      else expect(marks[i]).toBe("Remove");
    });
    key("Escape");
    await flush();
    expect(page.root.querySelector("[aria-label='Focus mode — one group at a time']")).toBeNull();
  });

  it("focus mode: a mark keeps every picture whose member did not change, in focus mode and the inspector", async () => {
    const { state } = await mount();
    key("F");
    await flush();
    const group = state.selected()!;
    const pictures = () => [...page.root.querySelectorAll(".focus-mode .focus-picture .thumb")];
    const inspector_images = () => [...page.root.querySelectorAll(".member-tile img")];
    const before = pictures();
    const images_before = inspector_images();
    expect(before).toHaveLength(demo_group(group).members.length);
    expect(images_before).toHaveLength(demo_group(group).members.length);
    const enqueue = vi.spyOn(thumbnail_loader, "enqueue");
    // Space keeps the suggested keeper and marks the others: no member moves, so none is redrawn.
    key(" ");
    await flush();
    expect(model.group(group).members.some((m) => m.mark === "Remove")).toBe(true);
    // The very same elements, not equal copies.
    const same = (now: Element[], then: Element[]) => now.length === then.length && now.every((node, i) => node === then[i]);
    expect(same(pictures(), before)).toBe(true);
    expect(same(inspector_images(), images_before)).toBe(true);
    expect(enqueue).not.toHaveBeenCalled();
  });

  it("the comparison keeps its pictures when a mark re-reads the group", async () => {
    const { state } = await mount();
    await state.open_group(3);
    await flush();
    button("Compare (2)").click();
    await flush();
    const overlay = page.root.querySelector("[aria-label='Compare members']")!;
    const images = () => [...overlay.querySelectorAll(".compare-cell img")];
    const before = images();
    expect(before).toHaveLength(2);
    button("Keep", overlay.querySelector(".compare-cell")!).click();
    await flush();
    expect(model.group(3).members.some((m) => m.mark === "Keep")).toBe(true);
    const now = images();
    expect(now.length === before.length && now.every((node, i) => node === before[i])).toBe(true);
  });

  it("Help lists the marks and keys; ? inside it does nothing; Escape closes it", async () => {
    const { state } = await mount();
    key("?");
    await flush();
    const help = page.root.querySelector("[aria-label='Help']")!;
    for (const row of MARK_ROWS) expect(help.textContent).toContain(row.text);
    for (const [k, t] of KEY_ROWS) expect(help.textContent).toContain(`${k}${t}`);
    key("j");
    await flush();
    expect(fake.names()).not.toContain("group_detail");
    key("Escape");
    await flush();
    expect(page.root.querySelector("[aria-label='Help']")).toBeNull();
    // Positive control: the same key with Help closed opens the first group. Had the j inside Help
    // acted, only later than the wait above, this one would have opened the second.
    key("j");
    await settle_until(() => fake.names().includes("group_detail"), "j with Help closed sent no group_detail");
    await flush();
    expect(state.selected()).toBe(0);
  });

  it.each(["Escape", "Close"])(
    "Help opened with the mouse and closed by %s gives the focus back to where it was: the next Space marks Keep",
    async (closer) => {
      await mount();
      key("j");
      await settle_until(() => text().includes("Group #0"), "group 0 open");
      const before = document.activeElement;
      // As the browser does: a press focuses the button it lands on, then it clicks.
      const help_button = button("Help");
      help_button.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      help_button.focus();
      help_button.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1 }));
      await flush();
      expect(page.root.querySelector("[aria-label='Help']")).not.toBeNull();
      if (closer === "Escape") key("Escape", {}, document.activeElement!);
      else button("Close", page.root.querySelector("[aria-label='Help']")!).click();
      await flush();
      expect(page.root.querySelector("[aria-label='Help']")).toBeNull();
      expect(document.activeElement).toBe(before);

      const marks = fake.calls.filter((c) => c.cmd === "set_member_mark").length;
      expect(key(" ", {}, document.activeElement!).defaultPrevented).toBe(true);
      await flush();
      expect(fake.calls.filter((c) => c.cmd === "set_member_mark").slice(marks).map((c) => c.args.mark)).toEqual(["keep"]);
      expect(page.root.querySelector("[aria-label='Help']")).toBeNull();
    },
  );

  it("Help opened from its button by the keyboard gives the focus back to that button", async () => {
    await mount();
    const help_button = button("Help");
    help_button.focus();
    // A click the keyboard made carries no press count.
    help_button.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 0 }));
    await flush();
    expect(page.root.querySelector("[aria-label='Help']")).not.toBeNull();
    key("Escape", {}, document.activeElement!);
    await flush();
    expect(document.activeElement).toBe(help_button);
  });

  it("dismiss and pin toasts; d on a dismissed group and D on a live one do nothing", async () => {
    const { state } = await mount();
    await state.open_group(5);
    await flush();
    key("D");
    await flush();
    expect(fake.names()).not.toContain("undismiss_group");
    key("p");
    // Positive control: p goes the same way to the native side, pressed after D; once its call is
    // out, a call from D would be out too.
    await settle_until(() => fake.names().includes("pin_member"), "p sent no pin_member");
    expect(fake.names()).not.toContain("undismiss_group");
    await flush();
    const first = [...demo_group(5).members].sort((a, b) => b.size_bytes - a.size_bytes || a.item_id - b.item_id)[0];
    expect(page.root.querySelector(".toast")!.textContent).toBe(
      `Member #${first.item_id} pinned as survivor — rules skip it, removal marks refused`,
    );
    key("d");
    await flush();
    expect(page.root.querySelector(".toast")!.textContent).toBe(
      "Group #5 dismissed (not a duplicate) — marks cleared and inert",
    );
    key("d");
    await flush();
    expect(fake.names().filter((n) => n === "dismiss_group")).toHaveLength(1);
    expect(text()).toContain("Undismiss (D)");
  });

  it("a dismissal that could not be saved says so on its row, over the list and in the toast until a save succeeds; one that was saved does not", async () => {
    sized_elements();
    const { state } = await mount();
    // The cause as the native side answers it on a full settings disk, and the summary it then
    // answers; the fake keeps unsaved changes by the same rules.
    const cause = recorded<{ save_error: string }>("dismiss_group", "not_saved").save_error;
    expect(cause).toMatch(/^the disk holding .*\/dismissals is full$/);
    const notice = `Your dismissal could not be saved (${cause}); it holds only until the next scan or until Quendry closes`;
    const over_list = () => [...page.root.querySelectorAll(".unsaved-dismissals")].map((line) => line.textContent);
    const in_inspector = () => page.root.querySelector(".unsaved-dismissal")?.textContent ?? null;
    const toast = () => page.root.querySelector(".toast")?.textContent ?? null;

    // Saved: the toast, the row and the list say nothing of saving.
    await state.step_to_position(5);
    await flush();
    button("Not a duplicate (d)").click();
    await settle_until(() => toast() !== null, "no toast after the dismissal");
    expect(toast()).toBe("Group #5 dismissed (not a duplicate) — marks cleared and inert");
    expect(over_list()).toEqual([]);
    expect(in_inspector()).toBeNull();

    // Not saved.
    model.save_error = cause;
    await state.step_to_position(3);
    await flush();
    button("Not a duplicate (d)").click();
    await settle_until(() => toast()?.startsWith("Group #3") === true, "no toast after the dismissal");
    expect(toast()).toBe(
      `Group #3 dismissed (not a duplicate) — marks cleared and inert; not saved (${cause}), so it holds only until the next scan or until Quendry closes`,
    );
    expect(in_inspector()).toBe(notice);
    expect(over_list()).toEqual([`The dismissal of group #3 could not be saved (${cause}); it holds only until the next scan or until Quendry closes.`]);
    // The native side's summary then, as recorded.
    expect(model.dismissal_summary()).toEqual({ ...recorded<object>("dismissal_summary", "not_saved"), active: 2 });

    // Another group open: the list still names the dismissal that will be forgotten, and its row
    // in the Dismissed list says it is not saved; the saved one's row does not.
    await state.step_to_position(4);
    await flush();
    expect(in_inspector()).toBeNull();
    expect(over_list()).toHaveLength(1);
    button("Dismissed (2)").click();
    await settle_until(() => page.root.querySelectorAll(".list-row .badge-unsaved, .list-row .badge-dismissed").length === 2, "the dismissed rows");
    const unsaved_badges = [...page.root.querySelectorAll<HTMLElement>(".list-row .badge-unsaved")];
    expect(unsaved_badges.map((b) => [b.textContent, b.title])).toEqual([["dismissed · not saved", notice]]);
    expect([...page.root.querySelectorAll(".list-row .badge-dismissed")].map((b) => b.textContent)).toEqual(["dismissed"]);
    expect(over_list()).toHaveLength(1);

    // Undismissed again while saving still fails: the file never held the dismissal, so nothing
    // is left unsaved, and the toast does not say otherwise.
    await state.open_group(3);
    await flush();
    button("Undismiss (D)").click();
    await settle_until(() => toast()?.startsWith("Group #3 visible") === true, "no toast after the undismissal");
    expect(toast()).toBe("Group #3 visible again — the cleared marks were not restored");
    expect(model.dismissal_summary()).toEqual({ ...recorded<object>("dismissal_summary", "not_saved_undone"), active: 1 });
    expect(over_list()).toEqual([]);
    expect(in_inspector()).toBeNull();

    // Dismissed and not saved again, then a save that succeeds: the file holds every change now.
    await state.open_group(3);
    button("Not a duplicate (d)").click();
    await settle_until(() => over_list().length === 1, "the note of the unsaved dismissal");
    model.save_error = null;
    await state.open_group(6);
    await flush();
    button("Not a duplicate (d)").click();
    await settle_until(() => over_list().length === 0, "the note stayed after a saved dismissal");
  });

  it("after a dismissal, an undismissal or Verify all identical, the heading, the stats and the list count the same view", async () => {
    sized_elements();
    const { state } = await mount();
    const heading = () => page.root.querySelector(".review-heading")!.textContent;
    // "{total} total", "{visible} visible", …
    const stats = () => [...page.root.querySelectorAll(".stats span")].map((span) => span.textContent).join(" · ");
    const rows = () => page.root.querySelectorAll(".list-row").length;
    const drawn = async (count: number) => {
      state.fetch_positions(Array.from({ length: count }, (_, i) => i));
      await flush();
    };
    // Before any change: the scan's 40 groups, all of them visible.
    expect(heading()).toBe("40 duplicate groups");
    expect(stats()).toContain("40 total · 40 visible");

    await state.step_to_position(3);
    await flush();
    button("Not a duplicate (d)").click();
    await settle_until(() => stats().includes("39 total"), "the stats after the dismissal");
    // The list and the stats leave the dismissed group out; the heading counts from the 40 found.
    expect(heading()).toBe("39 duplicate groups (filtered from 40)");
    expect(stats()).toContain("39 total · 39 visible");
    await drawn(40);
    expect(state.visible()).toBe(39);
    expect([...state.row_cache.values()].some((row) => row.groupId === 3)).toBe(false);
    expect(rows()).toBeGreaterThan(0);
    // The group that followed the dismissed one is next.
    key("j");
    await flush();
    expect(state.selected()).toBe(4);

    await state.open_group(3);
    await flush();
    button("Undismiss (D)").click();
    await settle_until(() => heading() === "40 duplicate groups", "the heading after the undismissal");
    expect(stats()).toContain("40 total · 40 visible");

    // With the Similar chip on, Verify all identical takes the groups it verified out of the view.
    button("Similar").click();
    await flush();
    const similar = () => Array.from({ length: 40 }, (_, g) => model.group(g)).filter((d) => d.contract_tier === "Similar");
    const before = similar().length;
    expect(stats()).toContain(`${before} visible`);
    fake.on("promote_all", () => {
      let promoted = 0;
      for (const d of similar()) {
        if (d.perceptual_tier !== "LooksIdentical" || d.dismissed) continue;
        d.promoted = true;
        d.contract_tier = "Verified";
        promoted += 1;
      }
      return { ...recorded<object>("promote_all"), groups_promoted: promoted, groups_verified: promoted };
    });
    button("Verify all identical").click();
    const after = () => similar().length;
    await settle_until(() => stats().includes(` ${after()} visible`), "the count after verifying");
    expect(after()).toBeLessThan(before);
    expect(heading()).toBe(`${after()} duplicate groups (filtered from 40)`);
    expect(stats()).toContain(`40 total · ${after()} visible`);
    await drawn(before);
    expect(state.visible()).toBe(after());
    expect([...state.row_cache.values()].every((row) => row.contractTier === "Similar")).toBe(true);
  });

  it("the heading counts from every group the scan found, and says the Groups tab's count over the Removals tab too", async () => {
    model = new FakeReview(20).install(fake);
    for (const g of [4, 9]) model.group(g).dismissed = true;
    // Two groups marked, so that the Removals tab lists their copies.
    for (const g of [0, 1]) for (const member of model.group(g).members.slice(1)) member.mark = "Remove";
    await mount(true, { ...SUMMARY, groups: 20, dismissed: 2 });
    const heading = () => page.root.querySelector(".review-heading")!.textContent;
    const marks_chip = (label: string) =>
      [...page.root.querySelectorAll<HTMLButtonElement>('[aria-label="Marks"] button')].find((b) => b.textContent!.startsWith(label))!;
    await settle_until(() => heading() === "18 duplicate groups (filtered from 20)", "the opening heading");

    marks_chip("Dismissed").click();
    await settle_until(() => heading() === "2 duplicate groups (filtered from 20)", "the Dismissed filter's heading");
    marks_chip("Marked").click();
    await settle_until(() => heading() === "2 duplicate groups (filtered from 20)", "the Marked filter's heading");

    // The Removals tab lists every marked copy; the heading over it is still the Groups tab's.
    button("Removals").click();
    await settle_until(() => text().includes("marked files"), "the Removals tab");
    expect(heading()).toBe("2 duplicate groups (filtered from 20)");
    button("Groups").click();
    await flush();
    marks_chip("All").click();
    await settle_until(() => heading() === "18 duplicate groups (filtered from 20)", "the All filter's heading");
    button("Removals").click();
    await flush();
    expect(heading()).toBe("18 duplicate groups (filtered from 20)");
  });

  it("a page drawn again says what the native side keeps unsaved", async () => {
    sized_elements();
    const unsaved = recorded<{ unsaved: { group_id: number }[] }>("dismissal_summary", "not_saved");
    const group_id = unsaved.unsaved[0].group_id;
    model.group(group_id).dismissed = true;
    fake.on("dismissal_summary", () => recorded("dismissal_summary", "not_saved"));
    const { state } = await mount();
    const cause = recorded<{ save_error: string }>("dismiss_group", "not_saved").save_error;
    expect(page.root.querySelector(".unsaved-dismissals")!.textContent).toBe(
      `The dismissal of group #${group_id} could not be saved (${cause}); it holds only until the next scan or until Quendry closes.`,
    );
    await state.open_group(group_id);
    await flush();
    expect(page.root.querySelector(".unsaved-dismissal")!.textContent).toBe(
      `Your dismissal could not be saved (${cause}); it holds only until the next scan or until Quendry closes`,
    );
  });
});
