// A page loaded again (after its process stopped, or a reload) rebuilds its screen from the native
// session: the sessions and answers here are those the real command layer gave at each stage.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppShell } from "./AppShell";
import { create_shell_state, merge_recovery_reports } from "./shell_state";
import { calls_left_aside, restored_view, type ScreenHint } from "./session_restore";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import { demo_native } from "../testing/demo_native";
import { settle, settle_until } from "../testing/settle";
import { test_container } from "../testing/test_container";
import { recorded, recorded_error, recorded_event } from "../testing/native_fixtures";
import type { SessionStateDto } from "../native/session_records";
import type { RunReportDto } from "../native/plan_records";
import type { RecoveryReport } from "../native/records";
import { image_epoch } from "../util/image_epoch";

const page = test_container();
const text = page.text;
const session = (stage: string) => recorded<SessionStateDto>("session_state", stage);
const STOPPED = { reason: "crashed", cause: "The disk holding /home/ann/.cache/dev.brevalith.app is full." };

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

function mount(fake: FakeBridge) {
  fake.install();
  const shell = create_shell_state();
  page.render(() => <AppShell shell={shell} />);
  return shell;
}

/** The demo side, answering the session of `stage` and telling that the page before stopped. */
function reloaded(stage: string, stopped: unknown = STOPPED): FakeBridge {
  return demo_native()
    .on("session_state", () => session(stage))
    .on("shell:page_stopped", () => stopped);
}

describe("the screen a page loaded again shows", () => {
  const library = session("review").library!;
  it.each<[string, ScreenHint | null, string]>([
    ["fresh", null, "picker"],
    ["fresh", "review", "picker"],
    ["scanning", null, "scan"],
    ["review", null, "review"],
    ["review", "recovery", "review"],
    ["review", "picker", "picker"],
    ["review", "plan", "plan"],
    ["copied", null, "plan"],
    ["executing", "review", "plan"],
    ["executed", null, "plan"],
  ])("session %s, last shown %s: %s", (stage, hint, screen) => {
    const view = restored_view(session(stage), hint);
    expect(view.screen).toBe(screen);
    if (view.screen !== "picker") expect(view.library).toEqual(library);
  });

  it("a run under way is shown with the plan it runs; the answers of the others are let go", () => {
    const executing = session("executing");
    const view = restored_view(executing, null);
    if (view.screen !== "plan") throw new Error(`not the plan screen: ${view.screen}`);
    const run = executing.calls.find((c) => c.command === "execute_plan")!;
    expect(view.plan).toEqual({ plan: run.plan, confirmed: true, run: { call_id: run.call_id, command: "execute_plan" } });
    expect(view.summary.groups).toBe(recorded_event<{ groups: number }>("scan-complete").groups);
    const aside = calls_left_aside(executing, view);
    expect(aside.wait).toEqual([]);
    expect(aside.drop.map((c) => c.command)).toEqual(["promote_all"]);
  });

  it("the review's summary counts the files the scan considered", () => {
    const view = restored_view(session("review"), null);
    if (view.screen !== "review") throw new Error(`not the review: ${view.screen}`);
    const complete = session("review").scan!.events.find((e) => e.name === "scan-complete")!;
    if (complete.name !== "scan-complete") throw new Error("no scan-complete");
    expect(view.summary.files_scanned).toBe(complete.payload.files_considered);
    expect(view.summary.groups).toBe(complete.payload.groups);
  });
});

describe("a page loaded again", () => {
  it("says that the page had stopped, why, and the likely cause, and shows the review again", async () => {
    sessionStorage.setItem("brevalith:screen", "review");
    const fake = reloaded("review");
    const shell = mount(fake);
    // Nothing shows until the screen is rebuilt: no picker flashes up first.
    expect(page.root.querySelector<HTMLElement>(".app-main")!.hidden).toBe(true);
    await settle_until(() => text().includes("duplicate groups"), "the review shown again");
    expect(page.root.querySelector<HTMLElement>(".app-main")!.hidden).toBe(false);
    expect(shell.screen()).toBe("review");
    // The summary is the scan's, as it completed: the files it could not read.
    expect(text()).toContain("3 files could not be read");
    expect(text()).not.toContain("Choose a library");
    const notice = page.root.querySelector(".page-stopped")!;
    expect(notice.getAttribute("role")).toBe("alert");
    expect(notice.textContent).toBe(
      "This window's page stopped The page inside this window crashed, so it was loaded again. " +
        "The disk holding /home/ann/.cache/dev.brevalith.app is full. Free some space on it, or the page may stop again. " +
        "Quendry itself kept running: your library, review, marks and any plan are as you left them.Dismiss",
    );
    // The library's recovery report is asked for, as after a pick.
    expect(fake.names()).toContain("recovery_report");
    // The answer of a verification nobody took is let go.
    expect(fake.calls.filter((c) => c.cmd === "drop_outcome")).toEqual([]);
    [...page.root.querySelectorAll("button")].find((b) => b.textContent === "Dismiss")!.click();
    expect(page.root.querySelector(".page-stopped")).toBeNull();
  });

  it.each<[string, string]>([
    ["memory", "went over its memory limit and was stopped, so it was loaded again."],
    ["ended", "was ended, so it was loaded again."],
  ])("words the reason %s, and no cause where none was seen", async (reason, words) => {
    mount(reloaded("fresh", { reason, cause: null }));
    await settle_until(() => page.root.querySelector(".page-stopped") !== null, "the notice");
    expect(page.root.querySelector(".page-stopped")!.textContent).toContain(words);
    expect(page.root.querySelector(".page-stopped")!.textContent).not.toContain("disk");
    expect(text()).toContain("Choose a library");
  });

  it("a scan under way shows with its progress, and goes on to its review", async () => {
    const fake = reloaded("scanning");
    const shell = mount(fake);
    await settle_until(() => text().includes("Scanning library…"), "the scan shown again");
    expect(page.root.querySelector(".progress-line")!.textContent).toBe("scan: 0 / 1 (0%)");
    expect(image_epoch()).toBe(session("scanning").library!.library_id);
    fake.emit("scan-progress", recorded_event("scan-progress", "compare"));
    fake.emit("scan-complete", recorded_event("scan-complete"));
    await settle_until(() => shell.screen() === "review", "the review after the scan");
    expect(text()).toContain("3 files could not be read");
  });

  it("a run under way shows as executing, in view, then its report when it ends", async () => {
    const shown = vi.fn();
    Object.defineProperty(HTMLElement.prototype, "scrollIntoView", { value: shown, configurable: true });
    const answer = deferred<RunReportDto>();
    const fake = reloaded("executing").on("call_outcome", () => answer.promise);
    let shell: ReturnType<typeof mount>;
    try {
      shell = mount(fake);
      await settle_until(() => text().includes("Executing…"), "the run shown under way");
      // The button that says so is at the plan's end: the screen opens there.
      const executing = [...page.root.querySelectorAll("button")].find((b) => b.textContent === "Executing…");
      expect(shown.mock.contexts).toEqual([executing]);
    } finally {
      delete (HTMLElement.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
    expect(shell.screen()).toBe("plan");
    expect(shell.plan_running()).toBe(true);
    const run = session("executing").calls.find((c) => c.command === "execute_plan")!;
    expect(fake.calls.filter((c) => c.cmd === "call_outcome")).toEqual([{ cmd: "call_outcome", args: { callId: run.call_id } }]);
    // The verification whose answer nobody took is let go.
    expect(fake.calls.filter((c) => c.cmd === "drop_outcome").map((c) => c.args)).toEqual([{ callId: 1 }]);
    answer.resolve(recorded("call_outcome", "execute_plan"));
    await settle_until(() => text().includes("Run report"), "the run's report");
    const report = recorded<RunReportDto>("call_outcome", "execute_plan");
    expect(text()).toContain(`${report.trashed} trashed · ${report.skipped} skipped · ${report.failed} failed`);
    expect(shell.plan_running()).toBe(false);
  });

  // The plan screen is built again when the recovery report is left: the run it showed is over,
  // and its plan was spent by it.
  it("a run under way, ended, then the recovery report looked at: back on the plan screen, nothing is offered to execute", async () => {
    const answer = deferred<RunReportDto>();
    let asked = 0;
    const fake = reloaded("executing")
      // The answer, once: the page that took it lets it go.
      .on("call_outcome", () => (++asked === 1 ? answer.promise : recorded("call_outcome", "not_kept")))
      .on("recovery_report", () => recorded("recovery_report", "copies_only"));
    const shell = mount(fake);
    await settle_until(() => text().includes("Executing…"), "the run shown under way");
    answer.resolve(recorded("call_outcome", "execute_plan"));
    await settle_until(() => text().includes("Run report"), "the run's report");
    // The library's report, asked for as after a run that failed, gives the notice to open.
    shell.execution_failed();
    await settle_until(() => text().includes("View recovery report"), "the notice");
    [...page.root.querySelectorAll("button")].find((b) => b.textContent === "View recovery report")!.click();
    await settle(5);
    [...page.root.querySelectorAll("button")].find((b) => b.textContent === "Back")!.click();
    await settle(5);
    expect(shell.screen()).toBe("plan");
    expect(text()).toContain("Build plan preview");
    expect([...page.root.querySelectorAll("button")].map((b) => b.textContent)).not.toContain("Execute confirmed plan");
    expect(asked).toBe(1);
  });

  it("a copy whose answer no page took shows its report, the plan still confirmed", async () => {
    const fake = reloaded("copied").on("call_outcome", () => recorded("call_outcome", "copy"));
    mount(fake);
    await settle_until(() => text().includes("Copied to a folder"), "the copy's report");
    expect(text()).toContain("5 copied");
    expect([...page.root.querySelectorAll("button")].some((b) => b.textContent === "Execute confirmed plan")).toBe(true);
  });

  it("a session that cannot be read leaves the picker, and the page usable", async () => {
    sessionStorage.setItem("brevalith:screen", "review");
    const fake = demo_native().on("session_state", () => {
      throw new Error("boom");
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    mount(fake);
    await settle(5);
    expect(page.root.querySelector<HTMLElement>(".app-main")!.hidden).toBe(false);
    expect(text()).toContain("Choose a library");
  });
});

describe("the recovery notice of a page loaded again", () => {
  const banner = (title: string) => [...page.root.querySelectorAll(".banner")].find((b) => b.textContent?.includes(title)) ?? null;
  const button_in = (element: Element, label: string) => [...element.querySelectorAll("button")].find((b) => b.textContent === label) ?? null;
  const asked = (fake: FakeBridge) => fake.names().filter((n) => n === "recovery_report").length;

  // A check of the library while its own run holds the lease would be refused: the page shows the
  // run, then its report, and no refusal.
  it("during a run of the library: no check is made, the run shows and then its report, with no error", async () => {
    const answer = deferred<RunReportDto>();
    const fake = reloaded("executing")
      .on("call_outcome", () => answer.promise)
      .on("recovery_report", () => {
        throw new Rejection(recorded_error("recovery_report", "lease_held"));
      });
    mount(fake);
    await settle_until(() => text().includes("Executing…"), "the run shown under way");
    await settle(5);
    expect(asked(fake)).toBe(0);
    expect(banner("Recovery check failed")).toBeNull();
    answer.resolve(recorded("call_outcome", "execute_plan"));
    await settle_until(() => text().includes("Run report"), "the run's report");
    expect(page.root.querySelectorAll(".banner-alarm:not(.page-stopped)")).toHaveLength(0);
  });

  it("the notice the page before it showed shows again, not checked again, and opens its report", async () => {
    sessionStorage.setItem("brevalith:screen", "review");
    const fake = reloaded("review_recovery_kept");
    mount(fake);
    await settle_until(() => text().includes("duplicate groups"), "the review shown again");
    expect(asked(fake)).toBe(0);
    const notice = banner("Previous run recovered")!;
    expect(notice.textContent).toContain(
      "A run stopped before its result was shown. 2 photo(s) the interrupted run moved to the Trash are no longer there.",
    );
    button_in(notice, "View recovery report")!.click();
    await settle(5);
    expect(text()).toContain("Recovery report");
    expect(text()).toContain("s1-copy.bmp");
  });

  it("the reports kept read as the page joined them when they were answered", async () => {
    const fake = reloaded("recovery_resolved_one");
    const shell = mount(fake);
    await settle_until(() => banner("Previous run recovered") !== null, "the notice");
    const live = merge_recovery_reports(
      recorded<RecoveryReport>("recovery_report", "interrupted"),
      recorded<RecoveryReport>("resolve_unresolved", "one"),
    );
    expect(shell.recovery_report()).toEqual(live);
    // A file is still unresolved: the notice stays until the report has resolved it.
    expect(live.indeterminate).toBeGreaterThan(0);
    expect(button_in(banner("Previous run recovered")!, "Dismiss")).toBeNull();
  });

  it("Dismiss takes the notice away and acknowledges every report the page has joined into it", async () => {
    sessionStorage.setItem("brevalith:screen", "review");
    const fake = reloaded("review_recovery_kept").on("recovery_report", () => recorded("recovery_report", "room_again"));
    const shell = mount(fake);
    await settle_until(() => banner("Previous run recovered") !== null, "the notice");
    const kept = session("review_recovery_kept").recovery.answered;
    // A run fails after the page came back: its report joins the notice, and counts.
    shell.execution_failed();
    await settle(5);
    expect(banner("Previous run recovered")!.textContent).toContain("1 photo(s) of the interrupted run are in the Trash");
    button_in(banner("Previous run recovered")!, "Dismiss")!.click();
    await settle(5);
    expect(banner("Previous run recovered")).toBeNull();
    expect(fake.calls.filter((c) => c.cmd === "acknowledge_recovery").map((c) => c.args)).toEqual([{ answered: kept + 1 }]);
  });
});
