// The plan screen on a fake native side: the skip ledger, the order build → acknowledge → confirm →
// execute or copy, refusals that drop the plan, the finish banner and one call per double click.
import { describe, expect, it, vi } from "vitest";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import type { PlanPreview, RunReportDto, SkipLedgerDto } from "../native/plan_records";
import type { LibraryDto } from "../native/records";
import { PlanScreen } from "./PlanScreen";
import { count_up, ease_out_cubic } from "./count_up";
import { freed_bytes, ledger_notice, ledger_reason_lines, run_is_clean } from "./plan_texts";
import { settle } from "../testing/settle";
import { test_container } from "../testing/test_container";
import { recorded, recorded_error, recorded_report } from "../testing/native_fixtures";

const NOT_CHECKED =
  "not checked byte for byte — photos that look identical need \"Verify all identical\" first; photos that only look similar cannot be checked, so their marks stay out of every plan: mark Keep and clear their marks, or dismiss the group";

const page = test_container();

const text = page.text;
const button = (label: string) => {
  const found = [...page.root.querySelectorAll("button")].find((b) => b.textContent?.includes(label));
  if (!found) throw new Error(`no button "${label}" in: ${text()}`);
  return found;
};
const has_button = (label: string) => [...page.root.querySelectorAll("button")].some((b) => b.textContent?.includes(label));
const flush = () => settle();

function ledger(overrides: Partial<SkipLedgerDto> = {}): SkipLedgerDto {
  return {
    entries: [],
    groups: 0,
    files: 0,
    bytes: 0,
    per_reason: {
      not_promoted: 0,
      member_unverifiable: 0,
      dismissed: 0,
      protected_removal: 0,
      no_explicit_survivor: 0,
      series_leave_one: 0,
      pinned_removal: 0,
      outside_library: 0,
    },
    included_groups: 2,
    marked_groups_total: 2,
    ...overrides,
  };
}

function plan(overrides: Partial<PlanPreview> = {}): PlanPreview {
  return {
    digest: "0123456789abcdef".repeat(4),
    plan_scope: "executable_subset",
    groups: [
      {
        group_id: "1:1:g1",
        tier: "verified",
        survivor_path: "/lib/a.jpg",
        survivor_reason: "marked Keep",
        removals: [{ path: "/lib/a copy.jpg", size_bytes: 1000, decision: "human" }],
      },
      {
        group_id: "1:1:g2",
        tier: "verified",
        survivor_path: "/lib/b.jpg",
        survivor_reason: "marked Keep",
        removals: [{ path: "/lib/b copy.jpg", size_bytes: 2000, decision: "human" }],
      },
    ],
    total_removals: 2,
    total_bytes: 3000,
    skipped: ledger(),
    unlisted_trash_folders: [],
    ...overrides,
  };
}

const clean_run: RunReportDto = {
  items: [
    { group_id: "1:1:g1", path: "/lib/a copy.jpg", outcome: "trashed", detail: "", changed_since_review: false, unlisted_trash_folder: "" },
    { group_id: "1:1:g2", path: "/lib/b copy.jpg", outcome: "trashed", detail: "", changed_since_review: false, unlisted_trash_folder: "" },
  ],
  trashed: 2,
  skipped: 0,
  failed: 0,
  cancelled: false,
};

function fake_native(preview: () => unknown = () => plan()) {
  return new FakeBridge({
    decision_summary: () => ({ groups_total: 2, groups_with_marks: 2, removals_marked: 2, removal_bytes: 3000, skipped_invalid: 0 }),
    plan_preview_subset: preview,
    export_report: (args) =>
      args.format === "Json"
        ? recorded_report({
            reclaimable_bytes: 3000,
            reclaimable_files: 2,
            needs_verification_bytes: 0,
            needs_verification_files: 0,
            dismissed_bytes: 0,
            dismissed_groups: 0,
            protected_bytes: 0,
            protected_files: 0,
            skipped_invalid: 0,
            plan_ineligible_groups: 0,
          })
        : "group,path\n",
    confirm_plan: () => null,
    execute_plan: () => clean_run,
  });
}

function mount(fake: FakeBridge, library: LibraryDto | null = null) {
  fake.install();
  const back = vi.fn();
  const running = vi.fn();
  const failed = vi.fn();
  page.render(() => (
    <PlanScreen
      on_back={back}
      on_running={running}
      on_execution_failed={failed}
      no_recycle_bin={library?.no_recycle_bin ?? null}
      no_recycle_bin_kind={library?.no_recycle_bin_kind ?? null}
    />
  ));
  return { back, running, failed };
}

async function build_and_confirm() {
  button("Build plan preview").click();
  await flush();
  const box = page.root.querySelector<HTMLInputElement>(".acknowledge input")!;
  box.click();
  button("Confirm this plan").click();
  await flush();
}

describe("plan texts", () => {
  const recorded_ledger = (name: string) => recorded<PlanPreview>("plan_preview_subset", name).skipped;
  it.each<[string, SkipLedgerDto, boolean, string]>([
    // Every marked group planned: no "left out:" with nothing after it.
    ["nothing left out", recorded_ledger("all_included"), false, "This plan covers 2 of 2 marked groups."],
    ["one left out", recorded_ledger("default"), false, "This plan covers 3 of 4 marked groups. 1 was left out:"],
    ["one group refused", ledger({ groups: 1, included_groups: 0, marked_groups_total: 1 }), true, "No plan was built — all 1 marked group was left out:"],
    ["several refused", ledger({ groups: 4, included_groups: 0, marked_groups_total: 4 }), true, "No plan was built — all 4 marked groups were left out:"],
    ["a partial plan", ledger({ groups: 2, included_groups: 3, marked_groups_total: 5 }), false, "This plan covers 3 of 5 marked groups. 2 were left out:"],
  ])("notice: %s", (_name, value, refused, notice) => {
    expect(ledger_notice(value, refused)).toBe(notice);
  });

  it("reason lines follow the ledger's order and leave out zeros; unknown reasons show as their text", () => {
    const value = ledger({ per_reason: { pinned_removal: 1, not_promoted: 0, dismissed: 3, future_reason: 2 } });
    expect(ledger_reason_lines(value)).toEqual([
      "1 — a pinned file is marked for removal",
      "3 — dismissed",
      "2 — future_reason",
    ]);
  });

  it("freed bytes sum the trashed files' plan sizes, undetermined when a trashed path is not in the plan", () => {
    expect(freed_bytes(plan(), clean_run)).toBe(3000);
    const partly: RunReportDto = { ...clean_run, items: [{ ...clean_run.items[0], outcome: "skipped" }, clean_run.items[1]] };
    expect(freed_bytes(plan(), partly)).toBe(2000);
    const stranger: RunReportDto = { ...clean_run, items: [...clean_run.items, { group_id: "x", path: "/lib/other.jpg", outcome: "trashed", detail: "", changed_since_review: false, unlisted_trash_folder: "" }] };
    expect(freed_bytes(plan(), stranger)).toBeNull();
  });

  it.each<[string, Partial<RunReportDto>, boolean]>([
    ["2 of 2 trashed", {}, true],
    ["3 trashed, 1 skipped", { trashed: 3, skipped: 1 }, false],
    ["one failed", { failed: 1 }, false],
    ["cancelled", { cancelled: true }, false],
    ["nothing trashed", { trashed: 0 }, false],
    // The recorded runs of a rule's plan: every removal moved, then one of them changed since the review.
    ["the recorded run, every removal moved", recorded<RunReportDto>("execute_plan"), true],
    ["one of them changed since the review", recorded<RunReportDto>("execute_plan", "one_file_changed"), false],
  ])("clean run: %s", (_name, overrides, clean) => {
    expect(run_is_clean({ ...clean_run, ...overrides })).toBe(clean);
  });
});

describe("count_up", () => {
  it("eases out over 900 ms on animation frames and stops scheduling at the end", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout", "Date"] });
    const shown: number[] = [];
    count_up(1000, (value) => shown.push(value), { reduced_motion: false });
    expect(shown).toEqual([0]);
    vi.advanceTimersByTime(450);
    expect(shown.at(-1)).toBeCloseTo(875, -1);
    expect(ease_out_cubic(0.5)).toBe(0.875);
    vi.advanceTimersByTime(600);
    expect(shown.at(-1)).toBe(1000);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("shows the value at once under reduced motion and schedules nothing", () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    const shown: number[] = [];
    count_up(1234, (value) => shown.push(value), { reduced_motion: true });
    expect(shown).toEqual([1234]);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("plan screen", () => {
  it("reads the decision summary on opening and builds the plan with its accounting", async () => {
    const fake = fake_native();
    mount(fake);
    await flush();
    expect(fake.names()).toEqual(["decision_summary"]);
    expect(text()).toContain("Groups with decisions2");
    button("Build plan preview").click();
    await flush();
    expect(fake.calls.slice(1)).toEqual([
      { cmd: "plan_preview_subset", args: {} },
      { cmd: "export_report", args: { format: "Json" } },
    ]);
    expect(text()).toContain("2 file(s), 2.9 KB — to the OS Trash (recoverable), never permanently deleted");
    expect(text()).toContain("plan digest: 0123456789abcdef…");
    expect(text()).toContain("verified — keeps /lib/a.jpg (marked Keep)");
    expect(text()).toContain("/lib/a copy.jpg (1000 B, human)");
    expect(page.root.querySelector('[aria-label="Audit accounting buckets"]')!.textContent).toContain("2 reclaimable file(s)");
    expect(page.root.querySelector(".ledger-notice")!.textContent).toBe("This plan covers 2 of 2 marked groups.");
    expect(text()).not.toContain("left out");
    expect(button("Confirm this plan").disabled).toBe(true);
  });

  it("shows no skip-ledger panel for another scope without left-out groups", async () => {
    mount(fake_native(() => plan({ plan_scope: "full_review" })));
    button("Build plan preview").click();
    await flush();
    expect(page.root.querySelector(".ledger-panel")).toBeNull();
  });

  it("NothingExecutable shows the refused ledger, and the left-out list is built only when opened", async () => {
    const refused = ledger({
      entries: [{ group_id: 7, reason: "not_promoted", files: 2, bytes: 2048 }],
      groups: 1,
      per_reason: { ...ledger().per_reason, not_promoted: 1 },
      included_groups: 0,
      marked_groups_total: 1,
    });
    mount(
      fake_native(() => {
        throw new Rejection({ kind: "NothingExecutable", message: "no marked group can be executed", ledger: refused });
      }),
    );
    button("Build plan preview").click();
    await flush();
    const panel = page.root.querySelector('[aria-label="Marked groups left out — no plan was built"]')!;
    expect(panel.textContent).toContain("No plan was built — all 1 marked group was left out:");
    expect(panel.textContent).toContain(`1 — ${NOT_CHECKED}`);
    expect(panel.textContent).toContain("Left-out groups (1)");
    expect(panel.textContent).not.toContain("group 7 —");
    const details = panel.querySelector("details")!;
    details.open = true;
    details.dispatchEvent(new Event("toggle"));
    await flush();
    expect(panel.textContent).toContain(`group 7 — ${NOT_CHECKED} — 2 file(s), 2.0 KB`);
    expect(page.root.querySelector(".error-block")!.textContent).toContain("NothingExecutable: no marked group can go into a plan as the marks stand.");
    expect(has_button("Confirm this plan")).toBe(false);
  });

  it("a plan that moves a checked similar group says which kind of similar is planned and which is left out", async () => {
    // The recorded plan trashes two copies of a group that was checked byte for byte and is not
    // all identical, and leaves out a group that was never checked.
    mount(fake_native(() => recorded("plan_preview_subset")));
    button("Build plan preview").click();
    await flush();
    const heads = [...page.root.querySelectorAll(".plan-group-head")].map((head) => head.textContent);
    expect(heads).toContain(
      "similar (checked byte for byte, not all identical; you or a rule marked the removals) — keeps /home/user/Pictures/library/burst/b1.bmp (kept: oldest (1614837974 < 1614837975))",
    );
    const ledger = page.root.querySelector('[aria-label="Groups left out of this plan"]')!.textContent!;
    expect(ledger).toContain(`1 — ${NOT_CHECKED}`);
    // Nothing on the screen says that similar photos never go into a plan while one is planned.
    expect(text()).not.toMatch(/similar photos (are|were) never|never moves them|yet\b.*plan/i);
  });

  it("groups left out as not verified name both kinds: identical-looking ones wait for a check, only-similar ones stay out", async () => {
    mount(
      fake_native(() => {
        throw new Rejection(recorded_error("plan_preview_subset", "not_promoted"));
      }),
    );
    button("Build plan preview").click();
    await flush();
    const block = page.root.querySelector(".error-block")!.textContent!;
    expect(block).toContain("NothingExecutable: no marked group can go into a plan as the marks stand.");
    expect(block).toContain(`4 — ${NOT_CHECKED}`);
    expect(block).not.toContain("run \"Verify all identical\" first");
  });

  it("a large left-out list builds only the rows in sight", async () => {
    const entries = Array.from({ length: 20_000 }, (_, i) => ({ group_id: i, reason: "dismissed", files: 1, bytes: 10 }));
    mount(fake_native(() => plan({ skipped: ledger({ entries, groups: entries.length, included_groups: 2, marked_groups_total: 20_002 }) })));
    button("Build plan preview").click();
    await flush();
    const details = page.root.querySelector<HTMLDetailsElement>(".ledger-entries")!;
    details.open = true;
    details.dispatchEvent(new Event("toggle"));
    await flush();
    const rows = details.querySelectorAll(".virtual-row").length;
    expect(rows).toBeGreaterThan(5);
    expect(rows).toBeLessThan(100);
  });

  it("confirming sends the digest and disables the box; building again clears both", async () => {
    const fake = fake_native();
    mount(fake);
    await build_and_confirm();
    expect(fake.calls.find((c) => c.cmd === "confirm_plan")!.args).toEqual({ planDigest: plan().digest });
    const box = page.root.querySelector<HTMLInputElement>(".acknowledge input")!;
    expect(box.disabled).toBe(true);
    expect(has_button("Execute confirmed plan")).toBe(true);
    button("Build plan preview").click();
    await flush();
    expect(page.root.querySelector<HTMLInputElement>(".acknowledge input")!.checked).toBe(false);
    expect(page.root.querySelector<HTMLInputElement>(".acknowledge input")!.disabled).toBe(false);
    expect(has_button("Execute confirmed plan")).toBe(false);
  });

  it("a refused confirmation drops the plan", async () => {
    const fake = fake_native().on("confirm_plan", () => {
      throw new Rejection({ kind: "PlanRefused", message: "the review changed since this plan was built" });
    });
    mount(fake);
    await build_and_confirm();
    expect(text()).not.toContain("plan digest:");
    expect(page.root.querySelector(".error-block")!.textContent).toBe("PlanRefused: the review changed since this plan was built");
  });

  it("a double click on execute sends one call; the run report, banner and back with the review changed", async () => {
    const fake = fake_native();
    const reply = deferred<RunReportDto>();
    fake.on("execute_plan", () => reply.promise);
    const { back, running } = mount(fake);
    await build_and_confirm();
    const execute = button("Execute confirmed plan");
    execute.click();
    execute.click();
    await flush();
    expect(fake.names().filter((n) => n === "execute_plan")).toHaveLength(1);
    expect(button("Executing…").disabled).toBe(true);
    expect(button("Copy to a folder instead…").disabled).toBe(true);
    expect(button("← Back to review").disabled).toBe(true);
    expect(running).toHaveBeenLastCalledWith(true);
    reply.resolve(clean_run);
    await flush();
    expect(running).toHaveBeenLastCalledWith(false);
    expect(text()).toContain("2 trashed · 0 skipped · 0 failed");
    expect(text()).toContain("2 copies are in the Trash, and every one of them is still there if you want it.");
    expect(text()).toContain("The review model is now stale where files moved; rescan before further decisions.");
    expect(has_button("Build plan preview")).toBe(false);
    button("← Back to review").click();
    expect(back).toHaveBeenCalledWith(true);
  });

  it.each<[string, string, string]>([
    // Every photo was edited after the plan was confirmed: none moved, and the review no longer
    // matches them.
    [
      "a run that skipped every photo, each changed since the review",
      "files_changed",
      "No file was moved, but 5 files changed since the review, so the review no longer matches your files where they changed; rescan before further decisions.",
    ],
    [
      "a run that moved files and skipped one changed since the review",
      "one_file_changed",
      "The review model is now stale where files moved or changed; rescan before further decisions.",
    ],
    // Every trash call failed on the library's full disk: nothing moved, the review is as it was.
    ["a run that moved nothing", "trash_full", "No file was moved, so the review still matches your files."],
    ["a run that moved files", "default", "The review model is now stale where files moved; rescan before further decisions."],
  ])("%s: the line under its items says what it left of the review", async (_name, which, line) => {
    const run = recorded<RunReportDto>("execute_plan", which);
    mount(fake_native(() => recorded("plan_preview_subset")).on("execute_plan", () => run));
    await build_and_confirm();
    button("Execute confirmed plan").click();
    await flush();
    expect(text()).toContain(`${run.trashed} trashed · ${run.skipped} skipped · ${run.failed} failed`);
    expect(page.root.querySelector(".run-review-line")!.textContent).toBe(line);
    if (run.trashed === 0) expect(text()).not.toContain("stale where files moved");
    if (run.items.some((item) => item.changed_since_review)) expect(text()).not.toContain("still matches");
  });

  it("the run report opens at its top, with the focus, wherever the plan before it was scrolled", async () => {
    const shown = vi.fn();
    Object.defineProperty(HTMLElement.prototype, "scrollIntoView", { value: shown, configurable: true });
    try {
      // A clean run: the recorded one moved every removal of its plan.
      mount(fake_native(() => recorded("plan_preview_subset")));
      await build_and_confirm();
      // The plan is long and was scrolled to its execute button, at its end.
      expect(shown).not.toHaveBeenCalled();
      button("Execute confirmed plan").click();
      await flush();
      const report = page.root.querySelector<HTMLElement>(".run-report")!;
      expect(shown.mock.contexts).toEqual([report]);
      expect(shown).toHaveBeenCalledWith({ block: "start" });
      expect(document.activeElement).toBe(report);
      // Its headline is the first thing in it.
      expect(report.firstElementChild!.classList.contains("finish-banner")).toBe(true);
    } finally {
      delete (HTMLElement.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
  });

  it("the run report's rows show the folders that tell them apart, the start they share given way", async () => {
    const run = recorded<RunReportDto>("execute_plan");
    mount(fake_native(() => recorded("plan_preview_subset")).on("execute_plan", () => run));
    await build_and_confirm();
    button("Execute confirmed plan").click();
    await flush();
    const rows = [...page.root.querySelectorAll<HTMLElement>('[aria-label="Run items"] .path-apart')];
    expect(rows.map((row) => row.title)).toEqual(run.items.map((item) => item.path));
    expect(rows.map((row) => row.textContent)).toEqual(run.items.map((item) => item.path));
    expect(rows.map((row) => row.querySelector(".path-after-given-up")!.textContent)).toEqual(
      run.items.map((item) => item.path.slice("/home/user/Pictures/".length, item.path.lastIndexOf("/") + 1)),
    );
  });

  it("the finish banner counts the freed bytes up to their sum", async () => {
    vi.stubGlobal("matchMedia", () => ({ matches: true }));
    mount(fake_native());
    await build_and_confirm();
    button("Execute confirmed plan").click();
    await flush();
    expect(page.root.querySelector(".finish-banner")!.textContent).toBe(
      "2.9 KB back.2 copies are in the Trash, and every one of them is still there if you want it.",
    );
  });

  it("a run that skipped a file shows no banner", async () => {
    const fake = fake_native().on("execute_plan", () => ({
      items: [...clean_run.items, { group_id: "1:1:g2", path: "/lib/c.jpg", outcome: "skipped", detail: "changed since review", changed_since_review: true, unlisted_trash_folder: "" }],
      trashed: 2,
      skipped: 1,
      failed: 0,
      cancelled: false,
    }));
    mount(fake);
    await build_and_confirm();
    button("Execute confirmed plan").click();
    await flush();
    expect(page.root.querySelector(".finish-banner")).toBeNull();
    expect(text()).toContain("skipped /lib/c.jpg — changed since review");
  });

  it.each<[string, boolean]>([
    ["PlanRefused", true],
    ["ExecutionFailed", true],
    ["RecoveryRequired", false],
    ["NotImplemented", false],
  ])("execute refused with %s: plan dropped = %s", async (kind, dropped) => {
    const fake = fake_native().on("execute_plan", () => {
      // Each kind with the fields the native side sends with it.
      const fields: Record<string, object> = {
        NotImplemented: { command: "execute_plan" },
        RecoveryRequired: { indeterminate: 1, paths: ["/lib/b.jpg"] },
      };
      throw new Rejection({ kind, message: "refused here", ...fields[kind] });
    });
    const { failed } = mount(fake);
    await build_and_confirm();
    button("Execute confirmed plan").click();
    await flush();
    const where = kind === "NotImplemented" ? " in execute_plan" : "";
    expect(page.root.querySelector(".error-block")!.textContent).toBe(`${kind}${where}: refused here`);
    expect(has_button("Execute confirmed plan")).toBe(!dropped);
    expect(text().includes("plan digest:")).toBe(!dropped);
    // Only a run that failed once under way may have moved photos: the shell then asks what it did.
    expect(failed).toHaveBeenCalledTimes(kind === "ExecutionFailed" ? 1 : 0);
  });

  it("a run refused because a planned photo moved away: the error says so, and the build and the way back stay", async () => {
    const refusal = recorded_error("execute_plan", "moved_away") as { kind: string; message: string };
    const fake = fake_native(() => recorded("plan_preview_subset")).on("execute_plan", () => {
      throw new Rejection(recorded_error("execute_plan", "moved_away"));
    });
    const { back } = mount(fake);
    await build_and_confirm();
    button("Execute confirmed plan").click();
    await flush();
    expect(page.root.querySelector(".error-block")!.textContent).toBe(`PlanRefused: ${refusal.message}`);
    expect(refusal.message).toMatch(
      /^\/home\/user\/Pictures\/library\/\S+ is no longer there — it was moved or removed after the plan was built; build the plan again — nothing was touched$/,
    );
    expect(page.root.querySelector(".plan-body")).toBeNull();
    expect(button("Build plan preview").disabled).toBe(false);
    button("← Back to review").click();
    expect(back).toHaveBeenCalledWith(false);
  });

  it("copy: one call per double click, the report, and the plan stays confirmed", async () => {
    const fake = fake_native()
      .on("shell:open_folder", () => "/media/backup")
      .on("copy_plan_to_folder", (args) => ({
        destination: args.destination,
        copied: 1,
        skipped: 1,
        failed: 0,
        results: [
          { source: "/lib/a copy.jpg", outcome: "copied", destination: "/media/backup/a copy.jpg", reason: null },
          { source: "/lib/b copy.jpg", outcome: "skipped", destination: null, reason: "changed since review" },
        ],
      }));
    mount(fake);
    await build_and_confirm();
    const copy = button("Copy to a folder instead…");
    copy.click();
    copy.click();
    await flush();
    expect(fake.calls.filter((c) => c.cmd === "copy_plan_to_folder")).toEqual([
      { cmd: "copy_plan_to_folder", args: { planDigest: plan().digest, destination: "/media/backup" } },
    ]);
    expect(fake.calls.filter((c) => c.cmd === "shell:open_folder")).toEqual([
      { cmd: "shell:open_folder", args: { directory: true, multiple: false, title: "Choose a folder for the copies" } },
    ]);
    const report = page.root.querySelector(".copy-report")!.textContent!;
    expect(report).toContain("Copied to a folder");
    expect(report).toContain("1 copied · 1 skipped");
    expect(report).toContain("/lib/b copy.jpg — skipped: changed since review");
    expect(report).not.toContain("/lib/a copy.jpg");
    expect(has_button("Execute confirmed plan")).toBe(true);
  });

  it.each<[string, () => unknown, string | null, boolean]>([
    ["a cancelled picker changes nothing", () => null, null, true],
    [
      "a failing picker is ExecutionFailed",
      () => {
        throw new Rejection("no portal");
      },
      "ExecutionFailed: the folder picker is unavailable on this system",
      true,
    ],
  ])("%s", async (_name, picker, error, still_confirmed) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const fake = fake_native().on("shell:open_folder", picker);
    mount(fake);
    await build_and_confirm();
    button("Copy to a folder instead…").click();
    await flush();
    expect(page.root.querySelector(".error-block")?.textContent ?? null).toBe(error);
    expect(has_button("Execute confirmed plan")).toBe(still_confirmed);
    expect(fake.names()).not.toContain("copy_plan_to_folder");
  });

  it("a copy refused with PlanRefused drops the plan", async () => {
    const fake = fake_native()
      .on("shell:open_folder", () => "/media/backup")
      .on("copy_plan_to_folder", () => {
        throw new Rejection({ kind: "PlanRefused", message: "stale" });
      });
    mount(fake);
    await build_and_confirm();
    button("Copy to a folder instead…").click();
    await flush();
    expect(has_button("Execute confirmed plan")).toBe(false);
    expect(text()).toContain("PlanRefused: stale");
  });

  it("export opens the viewer and copies to the clipboard", async () => {
    const write = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });
    mount(fake_native());
    button("Build plan preview").click();
    await flush();
    button("CSV").click();
    await flush();
    const viewer = page.root.querySelector('[aria-label="Exported report"]')!;
    expect(viewer.textContent).toContain("CSV audit evidence");
    button("Copy to clipboard").click();
    await flush();
    expect(write).toHaveBeenCalledWith("group,path\n");
    expect(has_button("Copied")).toBe(true);
    button("Close").click();
    expect(page.root.querySelector('[aria-label="Exported report"]')).toBeNull();
  });

  it.each<[string, () => Promise<void>, string]>([
    ["the plan's CSV export", async () => {}, "CSV"],
    ["the run report's JSON export", async () => {
      await build_and_confirm();
      button("Execute confirmed plan").click();
      await flush();
    }, "Export report (JSON)"],
  ])("Escape in %s viewer gives the focus back to the button that opened it", async (_name, before, opener) => {
    mount(fake_native());
    button("Build plan preview").click();
    await flush();
    await before();
    // A click that does not focus the button, as in the web view, and the button is disabled
    // while the export runs.
    (document.activeElement as HTMLElement | null)?.blur();
    button(opener).click();
    await flush();
    expect(page.root.querySelector('[aria-label="Exported report"]')).not.toBeNull();
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await flush();
    expect(page.root.querySelector('[aria-label="Exported report"]')).toBeNull();
    expect(document.activeElement).toBe(button(opener));
  });

  it("confirming gives the focus to the execute button; a held Enter does not execute", async () => {
    const fake = fake_native();
    mount(fake);
    await build_and_confirm();
    const execute = button("Execute confirmed plan");
    expect(document.activeElement).toBe(execute);
    const held = new KeyboardEvent("keydown", { key: "Enter", repeat: true, bubbles: true, cancelable: true });
    execute.dispatchEvent(held);
    expect(held.defaultPrevented).toBe(true);
    expect(fake.names()).not.toContain("execute_plan");
  });

  describe("on a library whose photos cannot go to the trash", () => {
    // As select_library answers for a library on a volume mounted read-only.
    const read_only = () => recorded<LibraryDto>("select_library", "read_only");
    const reason = () => read_only().no_recycle_bin!;

    it("says so before anything is built, and never promises the Trash", async () => {
      mount(fake_native(), read_only());
      await flush();
      const notice = page.root.querySelector(".no-trash-notice")!;
      expect(notice.textContent).toContain(`Nothing on this volume can go to the Trash: ${reason()}.`);
      expect(reason()).toContain("read-only");
      expect(notice.textContent).toContain("To clean these photos up, remount the volume writable, then scan the library again.");
      button("Build plan preview").click();
      await flush();
      expect(text()).not.toContain("to the OS Trash (recoverable)");
      expect(text()).toContain("2 file(s), 2.9 KB — to be copied to a folder; nothing on this volume can go to the Trash");
      const acknowledge = page.root.querySelector(".acknowledge")!;
      expect(acknowledge.textContent).not.toContain("move the listed files to the Trash");
      // The notice stands before the acknowledgement.
      expect(notice.compareDocumentPosition(acknowledge) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    });

    it("confirming offers the copy, never the execution, and gives the copy the focus", async () => {
      const fake = fake_native()
        .on("shell:open_folder", () => "/media/backup")
        .on("copy_plan_to_folder", (args) => ({ destination: args.destination, copied: 2, skipped: 0, failed: 0, results: [] }));
      mount(fake, read_only());
      await build_and_confirm();
      expect(fake.calls.filter((c) => c.cmd === "confirm_plan")).toEqual([{ cmd: "confirm_plan", args: { planDigest: plan().digest } }]);
      expect(has_button("Execute confirmed plan")).toBe(false);
      const copy = button("Copy to a folder…");
      expect(copy.title).not.toContain("Trash");
      expect(document.activeElement).toBe(copy);
      copy.click();
      await flush();
      expect(fake.names()).toContain("copy_plan_to_folder");
      expect(fake.names()).not.toContain("execute_plan");
      const report = page.root.querySelector(".copy-report")!.textContent!;
      expect(report).toContain("2 copied");
      expect(report).not.toContain("Trash");
    });
  });

  it("a library whose photos can go to the trash shows no such notice", async () => {
    mount(fake_native(), recorded<LibraryDto>("select_library"));
    await build_and_confirm();
    expect(page.root.querySelector(".no-trash-notice")).toBeNull();
    expect(text()).toContain("— to the OS Trash (recoverable), never permanently deleted");
    expect(text()).toContain("I reviewed this plan; move the listed files to the Trash.");
    expect(has_button("Execute confirmed plan")).toBe(true);
  });

  it("an answer arriving after the screen closed is dropped", async () => {
    const fake = fake_native();
    const reply = deferred<unknown>();
    fake.on("plan_preview_subset", () => reply.promise);
    mount(fake);
    button("Build plan preview").click();
    await flush();
    page.unmount();
    reply.resolve(plan());
    await flush();
    expect(fake.names()).not.toContain("export_report");
  });
});

describe("a keep rule's plan", () => {
  // The recorded plan of a real library whose removals a keep rule chose, two of them in a group
  // checked byte for byte and not all identical ("similar"), and the recorded run of it.
  it("lists every removal the rule chose as the person's decision, all going to the trash, and the run moves them all", async () => {
    vi.stubGlobal("matchMedia", () => ({ matches: true }));
    const shown = recorded<PlanPreview>("plan_preview_subset");
    mount(fake_native(() => shown).on("execute_plan", () => recorded("execute_plan")));
    button("Build plan preview").click();
    await flush();
    expect(shown.groups.map((group) => group.tier)).toContain("similar");
    const rows = [...page.root.querySelectorAll(".plan-removal")].map((row) => row.textContent);
    expect(rows).toHaveLength(shown.total_removals);
    expect(rows.filter((row) => row!.endsWith(", human)"))).toEqual(rows);
    expect(rows).toContain("/home/user/Pictures/library/burst/b2.bmp (9.1 KB, human)");
    expect(page.root.querySelector(".plan-total")!.textContent).toBe(
      "5 file(s), 45.3 KB — to the OS Trash (recoverable), never permanently deleted",
    );
    expect(page.root.querySelector(".acknowledge")!.textContent).toBe("I reviewed this plan; move the listed files to the Trash.");
    page.root.querySelector<HTMLInputElement>(".acknowledge input")!.click();
    button("Confirm this plan").click();
    await flush();
    button("Execute confirmed plan").click();
    await flush();
    const report = page.root.querySelector(".run-report")!.textContent!;
    expect(report).toContain("5 trashed · 0 skipped · 0 failed");
    expect(report).toContain("45.3 KB back.");
  });
});

describe("a library whose trash the Trash of GLib desktops does not show", () => {
  // The recorded library lies in a btrfs subvolume that is not mounted on its own: its photos go to
  // the subvolume's own trash folder, which the Trash of GNOME and other GLib desktops does not list.
  const top = "/home/user/.cache/fixture/media/DISK/users/ann/";
  const folder = `${top}.Trash-0`;
  const how =
    `To put a photo back, move ${folder}/files/<name> to ${top} followed by the text after "Path=" in ${folder}/info/<name>.trashinfo (each %XX there is one byte: %20 is a space). ` +
    `Deleting files from ${folder}/files frees their space; emptying the Trash of those desktops does not. ` +
    `Whether you put a photo back or delete it, delete its ${folder}/info/<name>.trashinfo too.`;
  const native = (run: () => unknown = () => recorded("execute_plan", "unlisted_trash")) =>
    new FakeBridge({
      decision_summary: () => recorded("decision_summary", "promoted"),
      plan_preview_subset: () => recorded("plan_preview_subset", "unlisted_trash"),
      export_report: (args) => recorded("export_report", args.format === "Json" ? "json" : "csv"),
      confirm_plan: () => recorded("confirm_plan", "unlisted_trash"),
      execute_plan: run,
    });
  const notes = () => [...page.root.querySelectorAll(".unlisted-trash-note")].map((note) => note.textContent);

  it("names the folder before Execute: that the desktop does not show it, how a photo is put back, what frees the space", async () => {
    mount(native());
    await build_and_confirm();
    expect(notes()).toEqual([
      `4 file(s) of this plan will go to ${folder}, a trash folder that the Trash of GNOME and other GLib desktops does not show.${how}`,
    ]);
    expect(button("Execute confirmed plan").disabled).toBe(false);
  });

  it("names it after a clean run, in its banner, which does not send the person to the Trash", async () => {
    mount(native());
    await build_and_confirm();
    button("Execute confirmed plan").click();
    await flush();
    const banner = page.root.querySelector(".finish-banner")!;
    expect(banner.textContent).toContain("4 copies are in a trash folder, and every one of them is still there if you want it.");
    expect(banner.textContent).not.toContain("the Trash,");
    expect(notes()).toEqual([`4 file(s) went to ${folder}, a trash folder that the Trash of GNOME and other GLib desktops does not show.${how}`]);
    expect(banner.querySelector(".unlisted-trash-note")).not.toBeNull();
  });

  it("names it in the report of a run that was not clean", async () => {
    mount(native(() => ({ ...recorded<RunReportDto>("execute_plan", "unlisted_trash"), cancelled: true })));
    await build_and_confirm();
    button("Execute confirmed plan").click();
    await flush();
    expect(page.root.querySelector(".finish-banner")).toBeNull();
    expect(notes()).toEqual([`4 file(s) went to ${folder}, a trash folder that the Trash of GNOME and other GLib desktops does not show.${how}`]);
  });

  it("says nothing of it where the desktop shows every trash", async () => {
    mount(
      new FakeBridge({
        decision_summary: () => recorded("decision_summary", "promoted"),
        plan_preview_subset: () => recorded("plan_preview_subset"),
        export_report: (args) => recorded("export_report", args.format === "Json" ? "json" : "csv"),
        confirm_plan: () => recorded("confirm_plan"),
        execute_plan: () => recorded("execute_plan"),
      }),
    );
    await build_and_confirm();
    expect(notes()).toEqual([]);
    button("Execute confirmed plan").click();
    await flush();
    expect(notes()).toEqual([]);
    expect(page.root.querySelector(".finish-banner")!.textContent).toContain("5 copies are in the Trash, and every one");
  });
});
