// The recovery screen's parts by what the report holds, and the shell keeping the plan screen while
// a run is in flight.
import { describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import type { RecoveryReport } from "../native/records";
import { RecoveryScreen } from "./RecoveryScreen";
import { create_shell_state } from "./shell_state";
import { test_container } from "../testing/test_container";

const page = test_container();

// A path is shown as the journal holds it, backslashes and all.
const item = { run_id: "run-7", group_id: "1:1:g3", path: "\\\\?\\C:\\lib\\a.jpg", was: "intent", now: "trashed", detail: "found in the trash" };

describe("recovery screen", () => {
  it.each<[string, RecoveryReport, string[], string[]]>([
    [
      "items without indeterminate ones",
      { items: [item], indeterminate: 0, interrupted_copies: [], unresolved_paths: [] },
      ["Path", "Was", "Now", "Detail", "Run", "\\\\?\\C:\\lib\\a.jpg", "intent", "trashed", "found in the trash", "run-7", "1journal item(s) resolved on open", "0indeterminate item(s)"],
      ["cannot tell whether", "Copies that did not finish", "No resolved journal rows", "Files still unresolved"],
    ],
    [
      "indeterminate items and an interrupted copy",
      {
        items: [],
        indeterminate: 2,
        interrupted_copies: [{ source: "/lib/b.jpg", destination: "/backup/b.jpg" }],
        unresolved_paths: ["/lib/c.jpg", "\\\\?\\C:\\lib\\d.jpg"],
      },
      [
        "2indeterminate item(s)",
        // A later report resolves nothing more, yet still names what stays unresolved.
        "Files still unresolved",
        "Restore from the Trash any photo you want to keep.",
        "/lib/c.jpg\\\\?\\C:\\lib\\d.jpg",
        "A previous run stopped mid-operation and the engine cannot tell whether these file(s) reached the Trash.",
        "Copies that did not finish",
        "/backup/b.jpgcopied from /lib/b.jpg",
        "No resolved journal rows were returned.",
      ],
      ["Was"],
    ],
  ])("%s", (_name, report, shown, absent) => {
    const back = vi.fn();
    page.render(() => <RecoveryScreen report={report} on_back={back} />);
    const text = page.root.textContent!;
    for (const part of shown) expect(text).toContain(part);
    for (const part of absent) expect(text).not.toContain(part);
    expect(text).toContain("Previous run state found for this library.");
    [...page.root.querySelectorAll("button")].find((b) => b.textContent === "Back")!.click();
    expect(back).toHaveBeenCalledOnce();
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
