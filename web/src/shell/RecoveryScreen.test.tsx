// The recovery screen's parts by what the recorded reports hold, the person's word on unresolved
// files behind its confirmation and that confirmation by keyboard, and the shell keeping the plan
// screen while a run is in flight.
import { describe, expect, it, vi } from "vitest";
import { createRoot, createSignal, Show } from "solid-js";
import type { RecoveryReport } from "../native/records";
import {
  RecoveryScreen,
  SCREENFUL_OF_FILES,
  checked_button_name,
  checked_confirmation,
  next_unresolved,
  resolution_wording,
  stopped_run_counts,
} from "./RecoveryScreen";
import { create_shell_state, merge_recovery_reports } from "./shell_state";
import { FakeBridge, Rejection, deferred, type FakeHandler } from "../testing/fake_bridge";
import { recorded, recorded_error } from "../testing/native_fixtures";
import { settle, settle_until } from "../testing/settle";
import { test_container } from "../testing/test_container";
import { tab_stops } from "../util/dialog";

const page = test_container();
const report = (name: string) => recorded<RecoveryReport>("recovery_report", name);
const buttons = () => [...page.root.querySelectorAll("button")];
const button = (label: string) => {
  const found = buttons().find((b) => b.textContent === label);
  if (!found) throw new Error(`no button "${label}" in: ${page.text()}`);
  return found;
};
const dialog = () => page.root.querySelector<HTMLElement>("[role=dialog]");

const UNLISTED_TOP = "/home/user/.cache/fixture/media/DISK/users/ann/";
const UNLISTED = `${UNLISTED_TOP}.Trash-0`;
const BOUND = "/home/user/.cache/fixture/media/BOUND";

describe("recovery screen", () => {
  const killed = report("interrupted");
  const [replaced, emptied] = killed.unresolved;

  const stopped_emptied = report("stopped_emptied");
  const [moved] = report("copy_moved_disk").interrupted_copies;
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
        `This run stopped before its result was shown${stopped_run_counts(killed.stopped_runs[0])}`,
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
        // The photo left only under its safety link, with another file at its name, has a name again;
        // the run had moved it from its own.
        "the photo had been moved from its name, and no trash holds it",
        "(recovered).bmp beside it — the photo is in the library again, not in the trash",
      ],
      ["No resolved journal rows", "No longer unresolved", "nothing was moved", "Runs whose result was shown"],
    ],
    [
      // Nothing unresolved, and the trash emptied: the run is named, and no photo is said to be in the trash.
      "a run killed after its last item, the trash emptied since",
      stopped_emptied,
      [
        "This run stopped before its result was shown2 trashed · 0 skipped · 0 failed",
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
      // The library lies in a btrfs subvolume that is not mounted on its own: the photo is in the
      // subvolume's own trash folder, which the Trash of GLib desktops does not show.
      "a run killed after its photo reached a trash folder GLib desktops do not show",
      report("unlisted_trash"),
      [
        "Photos the interrupted run moved to the trash",
        `1 photo(s) of the interrupted run are in ${UNLISTED}, a trash folder that the Trash of GNOME and other GLib desktops does not show.`,
        `To put a photo back, move ${UNLISTED}/files/<name> to ${UNLISTED_TOP} followed by the text after "Path=" in ${UNLISTED}/info/<name>.trashinfo (each %XX there is one byte: %20 is a space). Deleting files from ${UNLISTED}/files frees their space; emptying the Trash of those desktops does not. Whether you put a photo back or delete it, delete its ${UNLISTED}/info/<name>.trashinfo too.`,
        `${report("unlisted_trash").in_trash[0].path}in ${UNLISTED}`,
      ],
      ["These photos went to the Trash", "The others went to the Trash", "restore any you want to keep from the Trash"],
    ],
    [
      // Reached through a bind mount of a folder, with a nested subvolume holding a shared trash:
      // each folder is listed with the folder its photos go back under.
      "a run killed after its photos reached two trash folders GLib desktops do not show",
      report("unlisted_trashes"),
      [
        "2 photo(s) of the interrupted run are in trash folders that the Trash of GNOME and other GLib desktops does not show:",
        `${BOUND}/killed/library/b/.Trash/0 — 1 photo(s), put back under ${BOUND}/killed/library/b/`,
        `${BOUND}/.Trash-0 — 1 photo(s), put back under ${BOUND}/`,
        'To put a photo back, move <trash folder>/files/<name> to the folder named after "put back under" beside that trash folder,',
        `${report("unlisted_trashes").in_trash[1].path}in ${BOUND}/.Trash-0`,
      ],
      ["These photos went to the Trash", "The others went to the Trash", "restore any you want to keep from the Trash"],
    ],
    [
      // Nothing unresolved: no instruction to check anything.
      "only a copy cut off",
      report("copies_only"),
      ["Copies that did not finish", "0indeterminate item(s)"],
      ["I have checked", "cannot tell whether", "Files still unresolved"],
    ],
    [
      // The stick came back at another mount point: the copy is named where its files are now,
      // with the paths it recorded after them, as a run's photo is.
      "a copy cut off on a stick that came back at another mount point",
      report("copy_moved_disk"),
      [
        "Copies that did not finish",
        `${moved.destination}copied from ${moved.source}${moved.detail}`,
        "(the copy recorded it as /home/user/.cache/fixture/media/STICK/Export/s2.bmp, copied from /home/user/.cache/fixture/media/STICK/library/similar/s2.bmp)",
      ],
      ["I have checked", "Files still unresolved"],
    ],
    [
      // Killed through the disk's own mount after its photo was recorded in the trash at the disk's
      // top, then opened through a bind mount of the library's folder alone: the photo may be in
      // that trash still, so it is never said to be gone from it.
      "a photo recorded in a trash that the library's place cannot reach",
      report("trash_out_of_reach"),
      [
        "This run stopped before its result was shown1 trashed · 0 skipped · 0 failed",
        "Moved to the trash by the interrupted run, in a trash Quendry can't reach from here",
        "Each photo below names that folder. Mount that top and open the library there to see them in that trash",
        report("trash_out_of_reach").out_of_reach[0].path + report("trash_out_of_reach").out_of_reach[0].detail,
        "/home/user/.cache/fixture/media/PHOTOS shows only a folder of its disk",
        "0indeterminate item(s)",
      ],
      [left_heading, "no longer there", "gone", "emptied", "I have checked", "Files still unresolved", "Photos the interrupted run moved to the trash"],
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

  it("each unresolved file has its own button, named after its file, and one button takes them all", () => {
    page.render(() => <RecoveryScreen report={killed} on_back={() => undefined} on_resolve={() => Promise.resolve()} />);
    const own = buttons().filter((b) => b.textContent === "I have checked this file");
    expect(own.map((b) => b.getAttribute("aria-label"))).toEqual([
      "I have checked this file: s0-copy.bmp",
      "I have checked this file: s1.bmp",
    ]);
    // The description holds the whole path and what was found of the file.
    const described = own.map((b) => document.getElementById(b.getAttribute("aria-describedby")!)!.textContent);
    expect(described).toEqual([replaced.path + replaced.reason, emptied.path + emptied.reason]);
    expect(buttons().filter((b) => b.textContent === "I have checked all of them")).toHaveLength(1);
  });

  it.each([
    ["/home/user/Pictures/beach.jpg", "I have checked this file: beach.jpg"],
    ["/home/user/Pictures/a folder/with space.webp", "I have checked this file: with space.webp"],
    ["relative\\name.jpg", "I have checked this file: relative\\name.jpg"],
    ["/odd/folder/", "I have checked this file: /odd/folder/"],
  ])("the button of %s is named %s", (path, name) => {
    expect(checked_button_name(path)).toBe(name);
  });

  const many = (count: number): RecoveryReport => ({
    ...killed,
    unresolved: Array.from({ length: count }, (_, i) => ({ ...emptied, path: `${emptied.path}-${i}.bmp` })),
  });

  it("the table keeps each file name and the folders below the library's whole, and a photo given a new name says where it is now", () => {
    page.render(() => (
      <RecoveryScreen report={killed} library_root="/home/user/Pictures/library" on_back={() => undefined} on_resolve={() => Promise.resolve()} />
    ));
    const rows = [...page.root.querySelectorAll(".recovery-table tbody tr")];
    expect(rows).toHaveLength(killed.items.length);
    const renamed = killed.items.filter((item) => item.new_name !== null);
    expect(renamed.map((item) => item.new_name)).toEqual(["/home/user/Pictures/library/burst/b3 (recovered).bmp"]);
    rows.forEach((row, i) => {
      const item = killed.items[i];
      const cell = row.querySelector("td")!;
      // The name whole, and the folders that tell the rows apart: the library's start gives way to
      // "…/" (in the text still, at no width), the rest wraps rather than being cut; the whole path
      // shows on hover and is the text.
      const shown = cell.querySelector<HTMLElement>(".path-apart")!;
      expect(shown.classList.contains("path-apart-wrap")).toBe(true);
      expect(shown.querySelector(".path-name")!.textContent).toBe(item.path.slice(item.path.lastIndexOf("/") + 1));
      expect(shown.querySelector(".path-given-up")!.textContent).toBe("/home/user/Pictures/");
      expect(shown.querySelector(".path-after-given-up")!.textContent).toBe(item.path.slice("/home/user/Pictures/".length, item.path.lastIndexOf("/") + 1));
      expect(shown.title).toBe(item.path);
      expect(shown.textContent).toBe(item.path);
      const now = cell.querySelector(".recovery-now");
      if (item.new_name === null) {
        expect(now).toBeNull();
      } else {
        expect(now!.textContent).toBe(`now at ${item.new_name}`);
        expect(now!.querySelector(".path-name")!.textContent).toBe("b3 (recovered).bmp");
      }
    });
  });

  it("with more than a screenful of files, the button for all of them also stands above the list", () => {
    for (const [count, above] of [
      [SCREENFUL_OF_FILES, false],
      [SCREENFUL_OF_FILES + 1, true],
    ] as const) {
      page.render(() => <RecoveryScreen report={many(count)} on_back={() => undefined} on_resolve={() => Promise.resolve()} />);
      const all = buttons().filter((b) => b.textContent === "I have checked all of them");
      const list = page.root.querySelector(".recovery-unresolved .recovery-files")!;
      const before_list = (b: Element) => (b.compareDocumentPosition(list) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
      expect(all.map(before_list)).toEqual(above ? [true, false] : [false]);
      all[0].click();
      expect(dialog()!.getAttribute("aria-label")).toBe(`Stop treating these ${count} files as unresolved?`);
      page.unmount();
    }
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
    // The call looks for the file once more before recording the word: the text says so.
    expect(dialog()!.textContent).toContain(
      "It moves nothing. If the file has turned up in its folder or the Trash, the report says so; otherwise it is recorded as checked by you.",
    );
    expect(dialog()!.textContent).not.toContain("does not look for");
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

  // A refusal stands right after the button that asked, in its row, and nowhere else, with the
  // focus on that button.
  it.each<[string, RecoveryReport, (all: HTMLButtonElement[]) => HTMLButtonElement, string]>([
    ["a file's button", killed, () => buttons().find((b) => b.textContent === "I have checked this file")!, "I have checked this file"],
    ["the button for all of them under the list", killed, (all) => all[0], "I have checked all of them"],
    ["the button for all of them above a long list", many(SCREENFUL_OF_FILES + 1), (all) => all[0], "I have checked all of them"],
    ["the button for all of them under a long list", many(SCREENFUL_OF_FILES + 1), (all) => all[1], "I have checked all of them"],
  ])("a refused word from %s stands beside it, and the files stay listed", async (_name, shown, pressed_of, action) => {
    const refusal = recorded_error("resolve_unresolved", "lease_held") as { message: string };
    expect(refusal.message).toContain("recovery refused");
    let refuse = true;
    page.render(() => (
      <RecoveryScreen
        report={shown}
        on_back={() => undefined}
        on_resolve={() => (refuse ? Promise.reject(refusal) : Promise.resolve())}
      />
    ));
    const pressed = pressed_of(buttons().filter((b) => b.textContent === "I have checked all of them"));
    pressed.click();
    [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === action)!.click();
    await settle();
    const alerts = [...page.root.querySelectorAll(".word-refusal")];
    expect(alerts).toHaveLength(1);
    expect(pressed.nextElementSibling).toBe(alerts[0]);
    expect(alerts[0].getAttribute("role")).toBe("alert");
    expect(alerts[0].textContent).toBe(refusal.message);
    expect(page.text()).toContain("Files still unresolved");
    // Pressed by mouse, which gives a button no focus in this web view: the focus goes to it all
    // the same.
    expect(document.activeElement).toBe(pressed);

    // The next word clears it.
    refuse = false;
    pressed.click();
    [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === action)!.click();
    await settle();
    expect(page.root.querySelector(".word-refusal")).toBeNull();
  });

  it.each<[string, string[], string[], string[], string | null]>([
    ["the next file", ["a", "b", "c"], ["b"], ["a", "c"], "c"],
    ["the one before, when the last was checked", ["a", "b", "c"], ["c"], ["a", "b"], "b"],
    ["past files the second look found too", ["a", "b", "c", "d"], ["b"], ["a", "d"], "d"],
    ["none when nothing is left", ["a"], ["a"], [], null],
    ["the first left after all of them", ["a", "b"], ["a", "b"], ["b"], "b"],
    ["a file that came up meanwhile", ["a"], ["a"], ["z"], "z"],
  ])("after the word, the focus goes to %s", (_name, before, checked, after, next) => {
    expect(next_unresolved(before, checked, after)).toBe(next);
  });
});

describe("the confirmation by keyboard", () => {
  const killed = report("interrupted");
  const [replaced, emptied] = killed.unresolved;
  const own_button = (path: string) =>
    buttons().find((b) => b.getAttribute("aria-label") === checked_button_name(path))!;
  const in_dialog = (label: string) => [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === label)!;
  const focused = () => document.activeElement;
  const escape = () =>
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));

  /** The screen as the shell shows it, on the recorded report of the killed runs; the word answered by `resolve`. */
  async function through_shell(resolve: FakeHandler) {
    const fake = new FakeBridge({ recovery_report: () => report("interrupted"), resolve_unresolved: resolve }).install();
    page.render(() => {
      const shell = create_shell_state();
      shell.library_selected(recorded("select_library"));
      return (
        <Show when={shell.recovery_report()}>
          {(shown) => (
            <RecoveryScreen report={shown()} on_back={() => undefined} on_resolve={(paths) => shell.resolve_unresolved(paths)} />
          )}
        </Show>
      );
    });
    await settle_until(() => page.text().includes("Files still unresolved"), "the recovery report");
    return fake;
  }

  /** Opens the confirmation from a file's button as the keyboard would: focus, then press. */
  function open_for(path: string) {
    own_button(path).focus();
    own_button(path).click();
    expect(dialog()).not.toBeNull();
  }

  it("opens on Cancel, keeps Tab inside, lets the list take the focus, and Escape gives the focus back", async () => {
    const fake = await through_shell(() => recorded("resolve_unresolved", "one"));
    open_for(replaced.path);
    expect(focused()).toBe(in_dialog("Cancel"));
    const region = dialog()!.querySelector<HTMLElement>("[role=region]")!;
    expect(region.getAttribute("aria-label")).toBe("The file");
    expect(region.textContent).toBe(replaced.path);
    expect(dialog()!.getAttribute("aria-describedby")).toBe(dialog()!.querySelector("p")!.id);
    expect(tab_stops(dialog()!)).toEqual([region, in_dialog("Cancel"), in_dialog("I have checked this file")]);
    escape();
    expect(dialog()).toBeNull();
    expect(focused()).toBe(own_button(replaced.path));
    expect(fake.names()).not.toContain("resolve_unresolved");
  });

  it("after a confirmed word the focus goes to the next file's button, and after the last to the summary", async () => {
    let answer = "one";
    const fake = await through_shell(() => recorded("resolve_unresolved", answer));
    open_for(replaced.path);
    in_dialog("I have checked this file").focus();
    in_dialog("I have checked this file").click();
    await settle_until(() => dialog() === null, "the dialog to close");
    expect(fake.calls.filter((c) => c.cmd === "resolve_unresolved").map((c) => c.args)).toEqual([{ paths: [replaced.path] }]);
    expect(focused()).toBe(own_button(emptied.path));

    // The recorded answer to the word on both files: the first was resolved already.
    answer = "all";
    open_for(emptied.path);
    in_dialog("I have checked this file").click();
    await settle_until(() => dialog() === null, "the dialog to close");
    expect(page.text()).toContain("Nothing in this library is unresolved any more");
    expect(focused()).toBe(page.root.querySelector("[aria-label='Recovery summary']"));
  });

  it("after a refusal the focus is back on the button that opened the dialog, with the refusal shown", async () => {
    const refusal = recorded_error("resolve_unresolved", "lease_held") as { message: string };
    await through_shell(() => {
      throw new Rejection(refusal);
    });
    open_for(emptied.path);
    in_dialog("I have checked this file").click();
    await settle_until(() => dialog() === null, "the dialog to close");
    expect(own_button(emptied.path).closest("li")!.querySelector("[role=alert]")!.textContent).toBe(refusal.message);
    expect(focused()).toBe(own_button(emptied.path));
    expect(own_button(replaced.path)).toBeDefined();
  });

  it("while the answer is awaited a second press, Cancel and Escape do nothing, and the focus stays in the dialog", async () => {
    const answer = deferred<unknown>();
    const fake = await through_shell(() => answer.promise);
    open_for(replaced.path);
    const confirm = in_dialog("I have checked this file");
    confirm.focus();
    confirm.click();
    confirm.click();
    await settle();
    expect(confirm.getAttribute("aria-disabled")).toBe("true");
    expect(dialog()!.getAttribute("aria-busy")).toBe("true");
    expect(focused()).toBe(confirm);
    in_dialog("Cancel").click();
    escape();
    expect(dialog()).not.toBeNull();
    expect(fake.calls.filter((c) => c.cmd === "resolve_unresolved")).toHaveLength(1);

    answer.resolve(recorded("resolve_unresolved", "one"));
    await settle_until(() => dialog() === null, "the dialog to close");
    expect(fake.calls.filter((c) => c.cmd === "resolve_unresolved")).toHaveLength(1);
    expect(focused()).toBe(own_button(emptied.path));
  });
});

describe("wording", () => {
  it("a photo given a name beside another file says so, and a stopped run's counts read as a run report's", () => {
    expect(resolution_wording("found_under_safety_link")).toBe("found only under its safety link, and given a name of its own");
    expect(stopped_run_counts({ run_id: "r", trashed: 1200, skipped: 1, failed: 0, indeterminate: 0, result_shown: false })).toBe(
      "1,200 trashed · 1 skipped · 0 failed",
    );
    expect(stopped_run_counts({ run_id: "r", trashed: 0, skipped: 0, failed: 0, indeterminate: 2, result_shown: false })).toBe(
      "0 trashed · 0 skipped · 0 failed · 2 indeterminate",
    );
  });
});

describe("reports joined in one visit", () => {
  it("a run every pass names while its photo is out of reach is shown once, and the photo once", () => {
    const first = report("trash_out_of_reach");
    const joined = merge_recovery_reports(first, report("trash_out_of_reach"));
    expect(joined.stopped_runs).toEqual(first.stopped_runs);
    expect(joined.out_of_reach).toEqual(first.out_of_reach);
    // Found in the trash by the later pass: no longer out of reach, and in the trash.
    const found = { ...first, out_of_reach: [], in_trash: first.out_of_reach };
    const then = merge_recovery_reports(first, found);
    expect(then.out_of_reach).toEqual([]);
    expect(then.in_trash.map((photo) => photo.path)).toEqual([first.out_of_reach[0].path]);
    expect(then.stopped_runs).toEqual(first.stopped_runs);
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
      expect(button("I have checked all of them").nextElementSibling!.textContent).toMatch(
        /^the library folder .* is not there — connect its disk or put the folder back, then try again$/,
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
