// The recovery screen's parts by what the recorded reports hold, the person's word on unresolved
// files behind its confirmation, and the shell keeping the plan screen while a run is in flight.
import { describe, expect, it, vi } from "vitest";
import { createRoot, createSignal } from "solid-js";
import type { RecoveryReport } from "../native/records";
import { RecoveryScreen, checked_confirmation, resolution_wording, stopped_run_counts } from "./RecoveryScreen";
import { create_shell_state, merge_recovery_reports } from "./shell_state";
import { FakeBridge, Rejection } from "../testing/fake_bridge";
import { recorded, recorded_error } from "../testing/native_fixtures";
import { settle } from "../testing/settle";
import { test_container } from "../testing/test_container";

const page = test_container();
const report = (name: string) => recorded<RecoveryReport>("recovery_report", name);
const buttons = () => [...page.root.querySelectorAll("button")];
const button = (label: string) => {
  const found = buttons().find((b) => b.textContent === label);
  if (!found) throw new Error(`no button "${label}" in: ${page.text()}`);
  return found;
};
const dialog = () => page.root.querySelector<HTMLElement>("[role=dialog]");

describe("recovery screen", () => {
  const killed = report("interrupted");
  const [replaced, emptied] = killed.unresolved;

  const stopped_emptied = report("stopped_emptied");
  const left_heading =
    "Moved to the Trash by the interrupted run, and no longer there (the Trash was emptied, or they were restored)";

  it.each<[string, RecoveryReport, string[], string[]]>([
    [
      "killed runs: one whose trash was emptied, one killed after its last item, and a copy cut off",
      killed,
      [
        "3journal item(s) resolved on open",
        "2indeterminate item(s)",
        "then choose “I have checked this file” below.",
        "Runs whose result was not shown",
        `The program stopped before showing the result of this run${stopped_run_counts(killed.stopped_runs[0])}`,
        "Files still unresolved",
        replaced.path + replaced.reason,
        emptied.path + emptied.reason,
        "Photos the interrupted run moved to the trash",
        killed.in_trash[0].path,
        left_heading,
        killed.left_trash[0].path,
        "Copies that did not finish",
        `${killed.interrupted_copies[0].destination}copied from ${killed.interrupted_copies[0].source}`,
        "PathWasNowDetailRun",
        `${killed.items[0].path}TrashingIndeterminate${killed.items[0].detail}`,
        // The photo left only under its safety link, with another file at its name, has a name again.
        "(recovered).bmp beside it",
      ],
      ["No resolved journal rows", "No longer unresolved"],
    ],
    [
      // Nothing unresolved, and the trash emptied: the run is named, and no photo is said to be in the trash.
      "a run killed after its last item, the trash emptied since",
      stopped_emptied,
      [
        "The program stopped before showing the result of this run2 trashed · 0 skipped · 0 failed",
        left_heading,
        ...stopped_emptied.left_trash.map((photo) => photo.path),
        "0indeterminate item(s)",
      ],
      ["Photos the interrupted run moved to the trash", "I have checked", "Files still unresolved"],
    ],
    [
      "a later visit: one file left, nothing resolved on this pass",
      report("one_left"),
      ["Files still unresolved", "1indeterminate item(s)", "No resolved journal rows were returned."],
      ["I have checked all of them", "moved to the trash", "Runs whose result was not shown", left_heading],
    ],
    [
      // Nothing unresolved: no instruction to check anything.
      "only a copy cut off",
      report("copies_only"),
      ["Copies that did not finish", "0indeterminate item(s)"],
      ["I have checked", "cannot tell whether", "Files still unresolved"],
    ],
  ])("%s", (_name, shown_report, shown, absent) => {
    const back = vi.fn();
    page.render(() => <RecoveryScreen report={shown_report} on_back={back} on_resolve={() => Promise.resolve()} />);
    const text = page.text();
    for (const part of shown) expect(text).toContain(part);
    for (const part of absent) expect(text).not.toContain(part);
    expect(text).toContain("Previous run state found for this library.");
    button("Back").click();
    expect(back).toHaveBeenCalledOnce();
  });

  it("each unresolved file has its own button and one button takes them all", () => {
    page.render(() => <RecoveryScreen report={killed} on_back={() => undefined} on_resolve={() => Promise.resolve()} />);
    expect(buttons().filter((b) => b.textContent === "I have checked this file")).toHaveLength(2);
    expect(button("I have checked all of them")).toBeDefined();
  });

  it("the word is asked for with what it does, sent only when confirmed, and the new report replaces the list", async () => {
    const [shown, set_shown] = createSignal(killed);
    const resolve = vi.fn(async (paths: string[]) => {
      expect(paths).toEqual([replaced.path]);
      set_shown(merge_recovery_reports(shown(), recorded<RecoveryReport>("resolve_unresolved", "one")));
    });
    page.render(() => <RecoveryScreen report={shown()} on_back={() => undefined} on_resolve={resolve} />);

    buttons().find((b) => b.textContent === "I have checked this file")!.click();
    const words = checked_confirmation([replaced.path]);
    expect(dialog()!.textContent).toContain(words.title);
    expect(dialog()!.textContent).toContain("It does not look for the file or move it.");
    expect(dialog()!.textContent).toContain("A new scan treats whatever is at this path like any other file.");
    expect(dialog()!.textContent).toContain(replaced.path);
    button("Cancel").click();
    expect(dialog()).toBeNull();
    expect(resolve).not.toHaveBeenCalled();

    buttons().find((b) => b.textContent === "I have checked this file")!.click();
    [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === words.action)!.click();
    await settle();
    expect(resolve).toHaveBeenCalledOnce();
    expect(dialog()).toBeNull();
    const text = page.text();
    expect(text).toContain("1indeterminate item(s)");
    expect(text).toContain("No longer unresolved");
    expect(text).toContain(replaced.path + resolution_wording("person"));
    // What the first pass found stays in sight.
    expect(text).toContain("Photos the interrupted run moved to the trash");
    expect(text).toContain(killed.items[0].detail);
    expect(buttons().filter((b) => b.textContent === "I have checked this file")).toHaveLength(1);
    expect(text).not.toContain("I have checked all of them");
  });

  it("a refused word is shown and the files stay listed", async () => {
    page.render(() => (
      <RecoveryScreen
        report={killed}
        on_back={() => undefined}
        on_resolve={() => Promise.reject({ kind: "ExecutionFailed", message: "recovery refused: a run holds the lease" })}
      />
    ));
    button("I have checked all of them").click();
    expect(dialog()!.textContent).toContain("Stop treating these 2 files as unresolved?");
    [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === "I have checked all of them")!.click();
    await settle();
    expect(page.root.querySelector(".error-line")!.textContent).toContain("recovery refused: a run holds the lease");
    expect(page.text()).toContain("Files still unresolved");
  });
});

describe("wording", () => {
  it("a photo given a name beside another file says so, and a stopped run's counts read as a run report's", () => {
    expect(resolution_wording("found_under_safety_link")).toBe("found only under its safety link, and given a name of its own");
    expect(stopped_run_counts({ run_id: "r", trashed: 1200, skipped: 1, failed: 0, indeterminate: 0 })).toBe(
      "1,200 trashed · 1 skipped · 0 failed",
    );
    expect(stopped_run_counts({ run_id: "r", trashed: 0, skipped: 0, failed: 0, indeterminate: 2 })).toBe(
      "0 trashed · 0 skipped · 0 failed · 2 indeterminate",
    );
  });
});

describe("the person's word through the shell", () => {
  it("sends the paths, and once nothing is unresolved says the library can be scanned", async () => {
    const fake = new FakeBridge({
      recovery_report: () => report("interrupted"),
      resolve_unresolved: () => recorded("resolve_unresolved", "all"),
    }).install();
    await createRoot(async (done) => {
      const shell = create_shell_state();
      shell.library_selected(recorded("select_library"));
      await settle();
      const paths = shell.recovery_report()!.unresolved.map((file) => file.path);
      await shell.resolve_unresolved(paths);
      expect(fake.calls.find((c) => c.cmd === "resolve_unresolved")!.args).toEqual({ paths });
      const after = shell.recovery_report()!;
      expect(after.indeterminate).toBe(0);
      expect(after.unresolved).toEqual([]);
      expect(after.in_trash).toEqual(report("interrupted").in_trash);
      // What the first report named stays in sight: the runs, and the photos gone from the trash.
      expect(after.left_trash).toEqual(report("interrupted").left_trash);
      expect(after.stopped_runs).toEqual(report("interrupted").stopped_runs);
      page.render(() => <RecoveryScreen report={after} on_back={() => undefined} on_resolve={() => Promise.resolve()} />);
      expect(page.text()).toContain("Nothing in this library is unresolved any more");
      expect(page.text()).not.toContain("I have checked this file");
      done();
    });
  });

  it("a library whose folder is gone refuses the word: the error is shown, and nothing says the library is resolved", async () => {
    new FakeBridge({
      recovery_report: () => report("interrupted"),
      resolve_unresolved: () => {
        throw new Rejection(recorded_error("resolve_unresolved", "library_missing"));
      },
    }).install();
    await createRoot(async (done) => {
      const shell = create_shell_state();
      shell.library_selected(recorded("select_library"));
      await settle();
      page.render(() => (
        <RecoveryScreen
          report={shell.recovery_report()!}
          on_back={() => undefined}
          on_resolve={(paths) => shell.resolve_unresolved(paths)}
        />
      ));
      button("I have checked all of them").click();
      [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === "I have checked all of them")!.click();
      await settle();
      expect(page.root.querySelector(".error-line")!.textContent).toMatch(
        /^the library folder .* is not there — connect its disk, then try again$/,
      );
      expect(page.text()).not.toContain("Nothing in this library is unresolved any more");
      expect(page.text()).toContain("Files still unresolved");
      expect(shell.recovery_report()).toEqual(report("interrupted"));
      done();
    });
  });

  it("a refusal reaches the screen's caller", async () => {
    new FakeBridge({
      recovery_report: () => report("interrupted"),
      resolve_unresolved: () => {
        throw new Rejection({ kind: "ExecutionFailed", message: "recovery refused: busy" });
      },
    }).install();
    await createRoot(async (done) => {
      const shell = create_shell_state();
      shell.library_selected(recorded("select_library"));
      await settle();
      await expect(shell.resolve_unresolved(["/x"])).rejects.toBeDefined();
      expect(shell.recovery_report()).toEqual(report("interrupted"));
      done();
    });
  });
});

describe("shell while a plan runs", () => {
  it("the library chip and the recovery report cannot leave the plan screen", () => {
    createRoot((done) => {
      const shell = create_shell_state();
      shell.open_plan();
      shell.set_plan_running(true);
      shell.choose_library();
      expect(shell.screen()).toBe("plan");
      shell.set_plan_running(false);
      shell.choose_library();
      expect(shell.screen()).toBe("picker");
      done();
    });
  });
});
