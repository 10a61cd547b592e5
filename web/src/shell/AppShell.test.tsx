// The page shell in jsdom on a fake native side: start-up calls, the pick-scan-review road,
// banners, the update flow, the About dialog and display settings.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppShell } from "./AppShell";
import { create_shell_state } from "./shell_state";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import { demo_native } from "../testing/demo_native";
import { KEYS } from "../util/storage";
import { format_local_date } from "../util/format";
import { image_epoch } from "../util/image_epoch";
import { settle, settle_until } from "../testing/settle";
import { test_container } from "../testing/test_container";
import { recorded, recorded_error, recorded_event } from "../testing/native_fixtures";
import type { RecoveryReport } from "../native/records";

const page = test_container();

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

const text = page.text;
const buttons = () => [...page.root.querySelectorAll("button")];
const button = (label: string) => {
  const found = buttons().find((b) => b.textContent?.includes(label));
  if (!found) throw new Error(`no button "${label}" in: ${text()}`);
  return found;
};
const flush = () => settle(5);

function mount(fake: FakeBridge, confirm: (text: string) => boolean = () => true) {
  fake.install();
  const shell = create_shell_state();
  page.render(() => <AppShell shell={shell} confirm={confirm} />);
  return shell;
}

describe("start-up", () => {
  it("sends only the first-display calls, and lists the demo libraries", async () => {
    const log = vi.mocked(console.log);
    const fake = demo_native();
    mount(fake);
    await flush();
    expect(new Set(fake.names())).toEqual(
      new Set([
        "app_version",
        "shell:update_check",
        "verify_trash",
        "list_remembered_libraries",
        "remembered_list_notice",
        "capabilities",
        "bench_enabled",
        "session_state",
        "shell:page_stopped",
      ]),
    );
    expect(text()).toContain("Choose a library");
    const rows = [...page.root.querySelectorAll(".library-row")].map((row) => row.textContent);
    expect(rows).toEqual(["mock://Photosnot opened yet", "mock://Pictures/Mock Librarynot opened yet"]);
    expect(text()).toContain("Accepted formats: jpg, jpeg, png, gif, webp, bmp, tif, tiff");
    expect(button("v0.5.6")).toBeDefined();
    expect(log).toHaveBeenCalledWith("[updater] check failed: updates are not configured in this build");
    expect(page.root.querySelector(".banner")).toBeNull();
    expect(page.root.querySelector(".remembered-notice")).toBeNull();
  });

  it("a trash that fails its self-check shows the banner with its detail", async () => {
    mount(demo_native({ trash_ok: false }));
    await flush();
    expect(page.root.querySelector(".banner .banner-text")!.textContent).toBe(
      "Trash check failed the trash self-check could not create its sentinel file",
    );
  });

  // An error banner that stayed for good would hide what comes after it; each one goes with its
  // Dismiss, and only that one.
  it.each<[string, () => FakeBridge, string]>([
    ["the trash check", () => demo_native({ tick_ms: 0, trash_ok: false }), "Trash check failed"],
    [
      "the recovery check, refused while a run of another program held the library",
      () =>
        demo_native({ tick_ms: 0 }).on("recovery_report", () => {
          throw new Rejection(recorded_error("recovery_report", "lease_held"));
        }),
      "Recovery check failed",
    ],
  ])("the failure of %s can be dismissed", async (_name, native, title) => {
    mount(native());
    await flush();
    button("mock://Photos").click();
    await flush();
    const alarm = () => [...page.root.querySelectorAll(".banner-alarm")].find((b) => b.textContent?.includes(title)) ?? null;
    expect(alarm()).not.toBeNull();
    [...alarm()!.querySelectorAll("button")].find((b) => b.textContent === "Dismiss")!.click();
    await flush();
    expect(alarm()).toBeNull();
    expect(text()).toContain("50,000 duplicate groups");
  });

  it.each<[string, unknown, string]>([
    ["with a message", { kind: "ExecutionFailed", message: "trash folder is read-only" }, "trash folder is read-only"],
    ["without one", "boom", "trash check failed"],
  ])("a failing trash check %s", async (_name, error, detail) => {
    const fake = demo_native().on("verify_trash", () => {
      throw new Rejection(error);
    });
    mount(fake);
    await flush();
    expect(page.root.querySelector(".banner")!.textContent).toContain(detail);
  });
});

describe("pick, scan, review", () => {
  it("picks a demo library, shows the scan, then the review; the picker then shows the last scan", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(new Date("2026-03-04T05:06:07Z"));
    const fake = demo_native();
    mount(fake);
    await vi.advanceTimersByTimeAsync(0);
    button("mock://Photos").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.names().filter((n) => ["select_library", "recovery_report", "start_scan"].includes(n))).toEqual([
      "select_library",
      "recovery_report",
      "start_scan",
    ]);
    expect(text()).toContain("Scanning library…");
    expect(image_epoch()).toBe("lib-000000000000000d");
    await vi.advanceTimersByTimeAsync(120 * 10);
    expect(page.root.querySelector(".progress-line")!.textContent).toBe("scan: 45,000 / 125,000 (36%)");
    await vi.advanceTimersByTimeAsync(120 * 16);
    expect(text()).toContain("50,000 duplicate groups");
    expect(image_epoch()).toBe(String(Date.now()));
    expect(JSON.parse(localStorage.getItem(KEYS.last_scan_stats)!)).toEqual({
      "mock://Photos": { groups: 50000, filesScanned: 150000, dismissed: 0, atUnix: Math.floor(Date.now() / 1000) },
    });

    button("Change").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(text()).toContain("Choose a library");
    expect(text()).not.toContain("duplicate groups");
  });

  it("the scan screen's advice follows the kind of reason in the library record", async () => {
    const fake = demo_native()
      .on("select_library", () => recorded("select_library", "read_only"))
      .on("start_scan", () => recorded("start_scan"));
    mount(fake);
    await flush();
    button("mock://Photos").click();
    await flush();
    expect(text()).toContain("Scanning library…");
    expect(page.root.querySelector(".note.warn")!.textContent).toMatch(
      /is mounted read-only, so nothing on it can be moved to the trash\. .* To clean these photos up, remount the volume writable, then scan the library again\.$/,
    );
  });

  it("a library failing to open shows the formatted error and frees the picker", async () => {
    const fake = demo_native().on("start_scan", () => {
      throw new Rejection({ kind: "RecoveryRequired", indeterminate: 1, message: "recover first", paths: ["/lib/a.jpg"] });
    });
    mount(fake);
    await flush();
    button("mock://Photos").click();
    await flush();
    expect(page.root.querySelector(".error-line")!.textContent).toBe("RecoveryRequired: recover first");
    expect(button("mock://Photos").disabled).toBe(false);
    expect(text()).toContain("Choose a library");
  });

  it.each<[string, string]>([
    ["missing_root", "does not exist"],
    ["file_root", "is a file, not a folder"],
    ["unreadable_root", "cannot be read: Too many levels of symbolic links \\(os error 40\\)"],
  ])("a library root that cannot be scanned (%s) is refused in the scan's words, with no recovery error", async (which, words) => {
    const fake = demo_native()
      .on("select_library", () => recorded("select_library", "missing_root"))
      .on("recovery_report", () => recorded("recovery_report", "missing_root"))
      .on("start_scan", () => {
        throw new Rejection(recorded_error("start_scan", which));
      });
    mount(fake);
    await flush();
    button("mock://Photos").click();
    await flush();
    expect(page.root.querySelector(".error-line")!.textContent).toMatch(new RegExp(`^ScanFailed: the library folder .* ${words}$`));
    expect(text()).not.toContain("Recovery check failed");
    expect(text()).toContain("Choose a library");
  });

  const REVIEW_OPENING = ["group_view", "folder_rollup", "list_folder_roles", "capabilities", "decision_summary", "dismissal_summary", "export_report"];
  it.each<[string, boolean, string]>([
    ["declining keeps the review", false, "50,000 duplicate groups"],
    ["accepting rescans", true, "Scanning library…"],
  ])("back from a marked review: %s", async (_name, answer, shown) => {
    const questions: string[] = [];
    const fake = demo_native({ tick_ms: 0 });
    mount(fake, (q) => {
      questions.push(q);
      return answer;
    });
    await flush();
    button("mock://Photos").click();
    await flush();
    expect(text()).toContain("50,000 duplicate groups");
    fake.on("decision_summary", () => ({ groups_total: 5, groups_with_marks: 2, removals_marked: 3, removal_bytes: 9, skipped_invalid: 0 }));
    fake.on("start_scan", () => null);
    button("Change").click();
    await flush();
    const before = fake.calls.length;
    button("mock://Pictures/Mock Library").click();
    await flush();
    expect(questions).toEqual([
      "The open review has marks in 2 group(s). Choosing a library replaces the review and discards them.\n\nDiscard the open review and rescan?",
    ]);
    expect(text()).toContain(shown);
    const after = fake.names().slice(before);
    if (answer) expect(after).toEqual(["decision_summary", "select_library", "recovery_report", "start_scan"]);
    // Declining goes back to the review, which is built again and sends its opening calls.
    else {
      expect(after[0]).toBe("decision_summary");
      expect(after.slice(1).filter((name) => !REVIEW_OPENING.includes(name))).toEqual([]);
    }
    expect(page.root.querySelector(".error-line")).toBeNull();
  });

  it("the picker shows a stored last scan", async () => {
    localStorage.setItem(
      KEYS.last_scan_stats,
      JSON.stringify({ "/home/ann/Photos": { groups: 1200, filesScanned: null, dismissed: 3, atUnix: 1700000000 } }),
    );
    const fake = demo_native().on("list_remembered_libraries", () => [
      { root: "/home/ann/Photos", last_opened_unix: 1700000000 },
      { root: "/srv/Other", last_opened_unix: 0 },
    ]);
    mount(fake);
    await flush();
    const rows = [...page.root.querySelectorAll(".library-row")].map((row) => row.textContent);
    const date = format_local_date(1700000000);
    expect(rows).toEqual([
      `/home/ann/Photoslast opened ${date}last scan ${date}: 1,200 groups · 3 dismissed`,
      "/srv/Othernot opened yetnot scanned yet",
    ]);
    expect(text()).toContain("Remembered libraries");
    expect(text()).not.toContain("Demo libraries");
  });
});

describe("a damaged list of remembered libraries", () => {
  it("the picker says once where its old file was kept, above the empty list", async () => {
    // The native side's answers in turn: the word on the damaged file, then nothing.
    const notices = [recorded<string>("remembered_list_notice", "damaged"), recorded("remembered_list_notice", "told_once")];
    const fake = demo_native({ tick_ms: 0 })
      .on("list_remembered_libraries", () => recorded("list_remembered_libraries", "damaged"))
      .on("remembered_list_notice", () => notices.shift() ?? null);
    mount(fake);
    await flush();
    const note = () => page.root.querySelector(".remembered-notice");
    expect(note()!.textContent).toBe(recorded("remembered_list_notice", "damaged"));
    expect(note()!.getAttribute("role")).toBe("status");
    expect(page.root.querySelectorAll(".library-row")).toHaveLength(0);
    expect(text()).not.toContain("Remembered libraries");

    const input = page.root.querySelector<HTMLInputElement>("#paste-path")!;
    input.value = "/home/ann/Photos";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    button("Use path").click();
    await settle_until(() => text().includes("duplicate groups"), "the review");
    button("Change").click();
    await settle_until(() => text().includes("Choose a library"), "the picker again");
    await flush();
    expect(fake.names().filter((name) => name === "remembered_list_notice")).toHaveLength(2);
    expect(note()).toBeNull();
  });
});

describe("the picker's count of dismissed groups", () => {
  it("follows a dismissal made in the review, not only the scan's count", async () => {
    const root = "/home/ann/Photos";
    const fake = demo_native({ tick_ms: 0 }).on("list_remembered_libraries", () => [{ root, last_opened_unix: 1700000000 }]);
    mount(fake);
    await flush();
    button(root).click();
    await settle_until(() => text().includes("duplicate groups"), "the review");
    const dismissed = () => JSON.parse(localStorage.getItem(KEYS.last_scan_stats)!)[root].dismissed;
    expect(dismissed()).toBe(0);
    const key = (k: string) => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
    key("j");
    await flush();
    key("d");
    await settle_until(() => fake.names().includes("dismiss_group") && dismissed() === 1, "the dismissal stored");
    button("Change").click();
    await settle_until(() => text().includes("Remembered libraries"), "the picker");
    expect(page.root.querySelector(".library-row")!.textContent).toMatch(/· 1 dismissed$/);
  });
});

describe("picker controls", () => {
  it.each<[string, object[], number]>([
    ["two folders: the first is picked", [{ type: "drop", paths: ["/a", "/b"] }], 1],
    ["enter then leave: nothing", [{ type: "enter" }, { type: "leave" }], 0],
  ])("drops: %s", async (_name, events, picks) => {
    const fake = demo_native({ tick_ms: 0 });
    mount(fake);
    await flush();
    for (const event of events) fake.emit("shell:drag-drop", event);
    await flush();
    const selects = fake.calls.filter((c) => c.cmd === "select_library");
    expect(selects.map((c) => c.args.root)).toEqual(picks ? ["/a"] : []);
  });

  it("a drop while a pick is in flight does nothing", async () => {
    const reply = deferred<unknown>();
    const fake = demo_native().on("select_library", () => reply.promise);
    mount(fake);
    await flush();
    button("mock://Photos").click();
    await flush();
    fake.emit("shell:drag-drop", { type: "drop", paths: ["/b"] });
    await flush();
    expect(fake.calls.filter((c) => c.cmd === "select_library")).toHaveLength(1);
    expect(button("mock://Pictures/Mock Library").disabled).toBe(true);
  });

  it("the folder dialog's answer is picked; a failing dialog hides its button", async () => {
    const fake = demo_native({ tick_ms: 0 }).on("shell:open_folder", () => "/home/ann/Pictures");
    mount(fake);
    await flush();
    button("Choose folder…").click();
    await flush();
    expect(fake.calls.find((c) => c.cmd === "select_library")!.args).toEqual({ root: "/home/ann/Pictures" });

    page.unmount();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const broken = demo_native().on("shell:open_folder", () => {
      throw new Rejection("no portal");
    });
    mount(broken);
    await flush();
    button("Choose folder…").click();
    await flush();
    expect(warn).toHaveBeenCalledWith(
      "[picker] native folder dialog unavailable:",
      expect.objectContaining({ kind: null, message: "no portal" }),
    );
    expect(text()).not.toContain("Choose folder…");
  });

  it("a pasted path is trimmed; an empty one cannot be used", async () => {
    const fake = demo_native({ tick_ms: 0 });
    mount(fake);
    await flush();
    const input = page.root.querySelector<HTMLInputElement>("#paste-path")!;
    input.value = "   ";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    expect(button("Use path").disabled).toBe(true);
    input.value = "  /home/ann/Photos  ";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    button("Use path").click();
    await flush();
    expect(fake.calls.find((c) => c.cmd === "select_library")!.args).toEqual({ root: "/home/ann/Photos" });
  });

  /** Types `typed` into the paste field and presses Use path. */
  async function use_path(typed: string) {
    const input = page.root.querySelector<HTMLInputElement>("#paste-path")!;
    input.value = typed;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    button("Use path").click();
    await flush();
  }

  // Nothing is expanded (the root is stored as typed), so a scan would call such a folder missing.
  it.each(["~/Pictures/lib", "file:///home/ann/Pictures/lib", "Pictures/lib", "./lib", "~"])(
    "a typed %j is answered under the field with the full path it needs, and nothing is chosen",
    async (typed) => {
      const fake = demo_native({ tick_ms: 0 });
      mount(fake);
      await flush();
      await use_path(typed);
      const refusal = page.root.querySelector(".pick-refusal")!;
      expect(refusal.closest("form.paste-form")).not.toBeNull();
      expect(refusal.textContent).toBe("Type the full path of the folder, beginning with /");
      expect(fake.names()).not.toContain("select_library");
      expect(fake.names()).not.toContain("start_scan");
    },
  );

  it.each([
    ["/home/ann/Photos/", "/home/ann/Photos"],
    ["/home/ann/Photos//", "/home/ann/Photos"],
    ["/", "/"],
    ["//", "/"],
    ["mock://Photos", "mock://Photos"],
  ])("a typed %j chooses the root %j", async (typed, root) => {
    const fake = demo_native({ tick_ms: 0 });
    mount(fake);
    await flush();
    await use_path(typed);
    expect(fake.calls.filter((c) => c.cmd === "select_library").map((c) => c.args)).toEqual([{ root }]);
  });

  it("dismissed intro cards stay dismissed; Show this again brings them back", async () => {
    mount(demo_native());
    await flush();
    expect(text()).toContain("How matching works");
    button("Dismiss").click();
    expect(text()).not.toContain("How matching works");
    expect(localStorage.getItem(KEYS.first_run)).toBe("dismissed");
    page.unmount();
    mount(demo_native());
    await flush();
    expect(text()).not.toContain("How matching works");
    button("Show this again").click();
    expect(text()).toContain("How matching works");
    expect(localStorage.getItem(KEYS.first_run)).toBeNull();
  });
});

describe("a refused pick", () => {
  const LIBRARY = "/home/user/Pictures/library";
  /** The native side of a library whose journal holds files the person has to check first. */
  const refusing = (recovery: () => unknown = () => recorded("recovery_report", "one_left")) =>
    demo_native()
      .on("list_remembered_libraries", () => recorded("list_remembered_libraries"))
      .on("recovery_report", recovery)
      .on("start_scan", () => {
        throw new Rejection(recorded_error("start_scan", "recovery_required"));
      });
  const refusal = () => page.root.querySelector<HTMLElement>(".pick-refusal");

  it("from a remembered row shows beside that row with the focus, and leads to the recovery report", async () => {
    mount(refusing());
    await flush();
    button(LIBRARY).click();
    await flush();
    const shown = refusal()!;
    expect(shown.closest("li")!.querySelector(".library-row")!.textContent).toContain(LIBRARY);
    expect(document.activeElement).toBe(shown.querySelector(".error-line"));
    expect(shown.getAttribute("role")).toBe("alert");
    expect(shown.querySelector(".error-line")!.textContent).toMatch(
      /^RecoveryRequired: 2 journal item\(s\) from a previous run are indeterminate .* until then no new scan of this library starts$/,
    );
    // Only one place shows it: not the paste field, not the foot of the card.
    expect(page.root.querySelectorAll(".pick-refusal")).toHaveLength(1);
    const opener = shown.querySelector("button")!;
    expect(opener.textContent).toBe("View recovery report");
    opener.click();
    await flush();
    expect(text()).toContain("Recovery report");
    expect(text()).toContain("/home/user/Pictures/library/keep/s1.bmp");
    // The picker is out of sight: the focus is on the report's title, not lost.
    expect(document.activeElement).toBe(page.root.querySelector("#recovery-title"));
  });

  it("leaves the report by Back to the picker as it was, the focus on the button that opened it", async () => {
    const fake = refusing();
    mount(fake);
    await flush();
    button(LIBRARY).click();
    await flush();
    const opener = refusal()!.querySelector("button")!;
    opener.click();
    await flush();
    expect(text()).toContain("Previous run state found for this library.");
    // A folder dropped on the window meanwhile is not picked behind the report.
    const selections = fake.names().filter((name) => name === "select_library").length;
    fake.emit("shell:drag-drop", { type: "enter", paths: [] });
    fake.emit("shell:drag-drop", { type: "drop", paths: ["/elsewhere"] });
    await flush();
    expect(fake.names().filter((name) => name === "select_library")).toHaveLength(selections);

    const lists = () => fake.names().filter((name) => name === "list_remembered_libraries").length;
    const listed = lists();
    buttons().find((b) => b.textContent === "Back")!.click();
    expect(text()).toContain("Choose a library");
    expect(refusal()!.querySelector("button")).toBe(opener);
    expect(document.activeElement).toBe(opener);
    expect(page.root.querySelector(".picker-card")!.classList.contains("drop-target")).toBe(false);
    // The remembered libraries are read again (a library selected meanwhile is remembered now);
    // the rows stay, with the refusal and the focus where they were.
    await flush();
    expect(lists()).toBe(listed + 1);
    expect(refusal()!.querySelector("button")).toBe(opener);
    expect(document.activeElement).toBe(opener);
  });

  it("from the pasted path shows under the field, and a second refusal there takes the focus again", async () => {
    const fake = demo_native().on("start_scan", () => {
      throw new Rejection(recorded_error("start_scan", "missing_root"));
    });
    mount(fake);
    await flush();
    const input = page.root.querySelector<HTMLInputElement>("#paste-path")!;
    input.value = "/home/user/.cache/fixture/missing";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    button("Use path").click();
    await flush();
    const first = refusal()!;
    expect(first.closest("form.paste-form")).not.toBeNull();
    expect(first.textContent).toBe("ScanFailed: the library folder /home/user/.cache/fixture/missing does not exist");
    expect(first.querySelector("button")).toBeNull();
    expect(document.activeElement).toBe(first.querySelector(".error-line"));
    input.focus();
    button("Use path").click();
    await flush();
    expect(refusal()!.closest("form.paste-form")).not.toBeNull();
    expect(document.activeElement).toBe(refusal()!.querySelector(".error-line"));
    // A pick that goes through takes the refusal away.
    fake.on("start_scan", () => recorded("start_scan"));
    button("mock://Photos").click();
    await flush();
    expect(refusal()).toBeNull();
  });

  it("from the folder dialog shows under its button", async () => {
    const fake = refusing().on("shell:open_folder", () => LIBRARY);
    mount(fake);
    await flush();
    button("Choose folder…").click();
    await flush();
    expect(refusal()!.previousElementSibling!.classList.contains("choose-row")).toBe(true);
  });

  it("leads to the recovery report once it has arrived, when pressed before", async () => {
    const report = deferred<unknown>();
    mount(refusing(() => report.promise));
    await flush();
    button(LIBRARY).click();
    await flush();
    button("View recovery report").click();
    await flush();
    expect(text()).toContain("Choose a library");
    report.resolve(recorded("recovery_report", "one_left"));
    await flush();
    expect(text()).toContain("Recovery report");
  });
});

describe("recovery report", () => {
  const copies_only = recorded<object>("recovery_report", "copies_only");

  it("a late answer for an earlier selection is not applied", async () => {
    const first = deferred<unknown>();
    let calls = 0;
    new FakeBridge({
      recovery_report: () => (++calls === 1 ? first.promise : recorded("recovery_report")),
    }).install();
    const shell = create_shell_state();
    shell.library_selected({ root: "/a", library_id: "lib-a", network_volume: false, no_recycle_bin: null, no_recycle_bin_kind: null, not_remembered: null });
    shell.library_selected({ root: "/b", library_id: "lib-b", network_volume: false, no_recycle_bin: null, no_recycle_bin_kind: null, not_remembered: null });
    await flush();
    first.resolve(copies_only);
    await flush();
    expect(shell.recovery_report()).toEqual(recorded("recovery_report"));
  });

  it.each<[string, unknown, string]>([
    ["with a message", { kind: "ExecutionFailed", message: "journal open failed: locked" }, "journal open failed: locked"],
    ["without one", "boom", "recovery check failed"],
  ])("a failure %s shows the recovery error", async (_name, error, shown) => {
    new FakeBridge({
      recovery_report: () => {
        throw new Rejection(error);
      },
    }).install();
    const shell = create_shell_state();
    shell.library_selected({ root: "/a", library_id: "lib-a", network_volume: false, no_recycle_bin: null, no_recycle_bin_kind: null, not_remembered: null });
    await flush();
    expect(shell.recovery_error()).toBe(shown);
  });

  it.each<[string, object, string]>([
    ["copies only", copies_only, "Previous run recovered 1 copy(ies) did not finish — an interrupted copy may have left a partial file"],
    [
      "killed runs: resolved, in the trash, gone from it and indeterminate",
      recorded<object>("recovery_report", "interrupted"),
      "Previous run recovered 4 runs stopped before their results were shown. 3 journal item(s) were resolved on open. 1 photo(s) of the interrupted run are in the Trash — restore any you want to keep from the Trash. 1 photo(s) the interrupted run moved to the Trash are no longer there. 2 item(s) are indeterminate — a previous run stopped mid-operation",
    ],
    [
      // The photo is in a btrfs subvolume's own trash folder, which the Trash of GLib desktops does
      // not show: the banner names that folder and how a photo is put back from it.
      "a run killed after its photo reached a trash folder GLib desktops do not show",
      recorded<object>("recovery_report", "unlisted_trash"),
      "Previous run recovered A run stopped before its result was shown. 1 journal item(s) were resolved on open. 1 photo(s) of the interrupted run are in /home/user/.cache/fixture/media/DISK/users/ann/.Trash-0, a trash folder that the Trash of GNOME and other GLib desktops does not show. To put a photo back, move /home/user/.cache/fixture/media/DISK/users/ann/.Trash-0/files/<name> to /home/user/.cache/fixture/media/DISK/users/ann/ followed by the text after \"Path=\" in /home/user/.cache/fixture/media/DISK/users/ann/.Trash-0/info/<name>.trashinfo (each %XX there is one byte: %20 is a space). Deleting files from /home/user/.cache/fixture/media/DISK/users/ann/.Trash-0/files frees their space; emptying the Trash of those desktops does not. Whether you put a photo back or delete it, delete its /home/user/.cache/fixture/media/DISK/users/ann/.Trash-0/info/<name>.trashinfo too.",
    ],
    [
      // Reached through a bind mount of a folder, with a nested subvolume holding a shared trash:
      // the photos are in two such folders, each named with the folder its photos go back under.
      "a run killed after its photos reached two trash folders GLib desktops do not show",
      recorded<object>("recovery_report", "unlisted_trashes"),
      "Previous run recovered A run stopped before its result was shown. 1 journal item(s) were resolved on open. 2 photo(s) of the interrupted run are in trash folders that the Trash of GNOME and other GLib desktops does not show: /home/user/.cache/fixture/media/BOUND/killed/library/b/.Trash/0 — 1 photo(s), put back under /home/user/.cache/fixture/media/BOUND/killed/library/b/; /home/user/.cache/fixture/media/BOUND/.Trash-0 — 1 photo(s), put back under /home/user/.cache/fixture/media/BOUND/. To put a photo back, move <trash folder>/files/<name> to the folder named after \"put back under\" beside that trash folder, followed by the text after \"Path=\" in <trash folder>/info/<name>.trashinfo (each %XX there is one byte: %20 is a space). Deleting files from a trash folder's files/ frees their space; emptying the Trash of those desktops does not. Whether you put a photo back or delete it, delete its <trash folder>/info/<name>.trashinfo too.",
    ],
    [
      // The banner counts only what a trash holds: none here.
      "a run killed after its last item, the trash emptied since",
      recorded<object>("recovery_report", "stopped_emptied"),
      "Previous run recovered A run stopped before its result was shown. 2 photo(s) the interrupted run moved to the Trash are no longer there.",
    ],
    [
      // Recorded in the trash at its disk's top, which the bind mount the library is opened through
      // cannot reach: never "no longer there", and nothing to check, so the notice can be dismissed.
      "a photo recorded in a trash that the library's place cannot reach",
      recorded<object>("recovery_report", "trash_out_of_reach"),
      "Previous run recovered A run stopped before its result was shown. 1 photo(s) the interrupted run moved to the trash may still be there, in a trash Quendry can't reach from here — the recovery report names the trash folder they may be in.",
    ],
  ])("the banner: %s", async (_name, report, start) => {
    const fake = demo_native({ tick_ms: 0 }).on("recovery_report", () => report);
    mount(fake);
    await flush();
    button("mock://Photos").click();
    await flush();
    const banner = [...page.root.querySelectorAll(".banner")].find((b) => b.textContent?.includes("Previous run"))!;
    expect(banner.textContent!.replace(/\s+/g, " ")).toContain(start);
    if (!("items" in report && (report.items as unknown[]).length)) expect(banner.textContent).not.toContain("journal item");
    // Only a photo in a trash the desktop shows is sent to the Trash.
    const in_listed_trash = "in_trash" in report && (report.in_trash as { unlisted_trash_folder: string }[]).some((photo) => photo.unlisted_trash_folder === "");
    if (!in_listed_trash) expect(banner.textContent).not.toContain("are in the Trash");
    // A photo whose trash is out of reach is never said to have left it.
    if (!("left_trash" in report && (report.left_trash as unknown[]).length)) expect(banner.textContent).not.toContain("no longer there");
    expect(banner.querySelectorAll("button").length).toBe("indeterminate" in report && report.indeterminate ? 1 : 2);
    const opener = button("View recovery report");
    opener.click();
    expect(text()).toContain("Recovery report");
    [...page.root.querySelectorAll("button")].find((b) => b.textContent === "Back")!.click();
    expect(text()).toContain("50,000 duplicate groups");
    expect(document.activeElement).toBe(opener);
  });
});

// A library whose disk has no name that lasts across mounts: what is forgotten is said once, in the
// native side's words, under a heading true of both (on a kernel before 6.8, such as Debian 12's,
// the library is remembered only while Quendry runs and no disk is mounted or unmounted), and stays
// over the review until the person has read it; a disk that is remembered gets no such note.
describe("what is not remembered of a library's disk", () => {
  it.each<[string, boolean, string]>([
    ["not_remembered", true, "only while the disk stays mounted"],
    ["not_remembered_older_kernel", true, "only while Quendry runs and no disk is mounted or unmounted"],
    ["read_only", false, ""],
    ["default", false, ""],
  ])("the library of the recorded case %s", async (which, told, span) => {
    const chosen = recorded<{ root: string; not_remembered: string | null }>("select_library", which);
    mount(demo_native({ tick_ms: 0, library_case: which }));
    await flush();
    button("mock://Photos").click();
    await flush();
    expect(text()).toContain("50,000 duplicate groups");
    const shown = () => page.root.querySelectorAll(".banner.not-remembered");
    expect(shown().length).toBe(told ? 1 : 0);
    if (!told) return;
    expect(shown()[0].querySelector("strong")!.textContent).toBe("Remembered only for a while");
    expect(shown()[0].textContent).toContain(chosen.not_remembered!);
    expect(chosen.not_remembered).toContain(`remembers this library ${span}:`);
    expect(shown()[0].textContent).toContain("dismissed groups and fingerprints are forgotten");
    [...shown()[0].querySelectorAll("button")].find((b) => b.textContent === "Dismiss")!.click();
    await flush();
    expect(shown().length).toBe(0);
  });
});

describe("an execution stopped by a journal error", () => {
  // The native side's answers when the journal's disk filled after the run's first photo reached
  // the trash: the error, then the recovery report the page asks for at once.
  const stopped = recorded_error("execute_plan", "journal_full") as { kind: string; message: string };

  function planning(recovery: () => unknown) {
    return demo_native({ tick_ms: 0 })
      .on("decision_summary", () => recorded("decision_summary", "promoted"))
      .on("plan_preview_subset", () => recorded("plan_preview_subset"))
      .on("export_report", () => recorded("export_report", "json"))
      .on("confirm_plan", () => recorded("confirm_plan"))
      .on("execute_plan", () => {
        throw new Rejection(stopped);
      })
      .on("recovery_report", recovery);
  }

  async function execute(fake: FakeBridge) {
    const shell = mount(fake);
    await flush();
    shell.open_plan();
    await flush();
    button("Build plan preview").click();
    await flush();
    page.root.querySelector<HTMLInputElement>(".acknowledge input")!.click();
    button("Confirm this plan").click();
    await flush();
    const before = fake.names().filter((n) => n === "recovery_report").length;
    button("Execute confirmed plan").click();
    await flush();
    return { shell, asked: fake.names().filter((n) => n === "recovery_report").length - before };
  }

  const banner = (title: string) =>
    [...page.root.querySelectorAll(".banner")].find((b) => b.textContent?.includes(title))?.textContent?.replace(/\s+/g, " ") ?? null;

  it("says in its error how many photos reached the trash, and asks for the report at once: refused while the disk is full", async () => {
    expect(stopped.kind).toBe("ExecutionFailed");
    expect(stopped.message).toContain("; the run stopped after 1 photo had gone to the trash, and no other photo was moved");
    const refused = recorded_error("recovery_report", "journal_full") as { kind: string; message: string };
    const { asked } = await execute(
      planning(() => {
        throw new Rejection(refused);
      }),
    );
    expect(asked).toBe(1);
    expect(page.root.querySelector(".error-block")!.textContent).toBe(`ExecutionFailed: ${stopped.message}`);
    expect(banner("Recovery check failed")).toContain(refused.message);
    expect(refused.message).toContain("is full");
  });

  it("a report that can be had names in its banner the photos in the trash, and does not call the stop unseen", async () => {
    const report = recorded<RecoveryReport>("recovery_report", "room_again");
    // The native side says of the run that this program showed its end (the error above).
    expect(report.stopped_runs.map((run) => run.result_shown)).toEqual([true]);
    const { asked } = await execute(planning(() => report));
    expect(page.root.querySelector(".error-block")!.textContent).toBe(`ExecutionFailed: ${stopped.message}`);
    expect(asked).toBe(1);
    expect(banner("Previous run recovered")).not.toContain("before its result was shown");
    expect(banner("Previous run recovered")).toContain(
      "A run whose result was shown stopped before its journal recorded its end. 5 journal item(s) were resolved on open. 1 photo(s) of the interrupted run are in the Trash",
    );
    button("View recovery report").click();
    await flush();
    expect(text()).toContain("Recovery report");
    expect(text()).toContain("Runs whose result was shown");
    expect(text()).not.toContain("Runs whose result was not shown");
    expect(text()).toContain("This run's result was shown, but it stopped before its journal recorded its end1 trashed · 4 skipped · 0 failed");
    // The photo the disk shows in the trash is said to have reached it.
    const row = [...page.root.querySelectorAll(".recovery-table tr")].find((tr) => tr.textContent?.includes("s0-copy.bmp"))!;
    expect(row.textContent).toContain("the photo reached the trash before the run stopped");
    expect(row.textContent).not.toContain("during the trash call");
  });
});

describe("a scan while the recovery report is open", () => {
  const copies_only = recorded<object>("recovery_report", "copies_only");
  const back = () => [...page.root.querySelectorAll("button")].find((b) => b.textContent === "Back")!;

  async function open_recovery_during_scan(): Promise<FakeBridge> {
    // The demo's own ticks are far off: the test sends the scan's events itself.
    const fake = demo_native({ tick_ms: 600_000 }).on("recovery_report", () => copies_only);
    mount(fake);
    await flush();
    button("mock://Photos").click();
    await flush();
    expect(text()).toContain("Scanning library…");
    button("View recovery report").click();
    await flush();
    expect(text()).toContain("Recovery report");
    return fake;
  }
  const banner_button = () => [...page.root.querySelectorAll(".banner button")].find((b) => b.textContent === "View recovery report");

  it("keeps the scan's progress", async () => {
    const fake = await open_recovery_during_scan();
    fake.emit("scan-progress", { ...recorded_event<object>("scan-progress", "demo_scan"), scanned: 5000, total: 125_000 });
    await flush();
    back().click();
    await flush();
    expect(page.root.querySelector(".progress-line")!.textContent).toBe("scan: 5,000 / 125,000 (4%)");
  });

  it("keeps the scan's end: Back shows the review", async () => {
    const fake = await open_recovery_during_scan();
    fake.emit("scan-complete", recorded_event("scan-complete", "demo"));
    await flush();
    expect(text()).toContain("Recovery report");
    back().click();
    await flush();
    expect(text()).toContain("50,000 duplicate groups");
    expect(text()).not.toContain("scan: starting…");
    // The banner's button opened the report: it has the focus, on the screen the scan ended in.
    expect(document.activeElement).toBe(banner_button());
  });
});

describe("updates", () => {
  it.each<[string, boolean, string[]]>([
    ["a good install", true, ["downloading…", "installing…", "installed — restart the app"]],
    ["a failed install", false, ["downloading…", "installing…", "update failed: signature does not match"]],
  ])("%s", async (_name, ok, statuses) => {
    const install = deferred<unknown>();
    const fake = demo_native()
      .on("shell:update_check", () => ({ version: "0.6.0", currentVersion: "0.5.6" }))
      .on("shell:update_install", () => install.promise);
    mount(fake);
    await flush();
    const status = () => page.root.querySelector(".banner-status")?.textContent;
    expect(page.root.querySelector(".banner")!.textContent).toContain("Update available: 0.6.0");
    button("Download and install").click();
    await flush();
    const seen = [status()];
    fake.emit("shell:update-progress", { event: "Started" });
    fake.emit("shell:update-progress", { event: "Finished" });
    seen.push(status());
    if (ok) install.resolve(null);
    else install.reject("signature does not match");
    await flush();
    seen.push(status());
    expect(seen).toEqual(statuses);
  });
});

describe("About and display settings", () => {
  it.each<[string, boolean, string, string]>([
    ["with a version", true, "Version 0.5.6", "dev.brevalith.app"],
    ["without", false, "Version unknown", "—"],
  ])("About %s", async (_name, ok, version, identifier) => {
    const fake = demo_native();
    if (!ok)
      fake.on("app_version", () => {
        throw new Rejection("state missing");
      });
    mount(fake);
    await flush();
    button(ok ? "v0.5.6" : "About").click();
    const dialog = page.root.querySelector("[role=dialog]")!;
    expect(dialog.getAttribute("aria-label")).toBe("About Quendry Photo Cleaner");
    expect(dialog.textContent).toContain(version);
    expect(dialog.querySelector("code")!.textContent).toBe(identifier);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(page.root.querySelector("[role=dialog]")).toBeNull();
  });

  it("theme and density are set on the document and stored", async () => {
    localStorage.setItem(KEYS.theme, "blue");
    mount(demo_native());
    await flush();
    expect(document.documentElement.dataset.theme).toBe("system");
    expect(localStorage.getItem(KEYS.theme)).toBe("system");
    const [theme, density] = [...page.root.querySelectorAll("select")];
    theme.value = "dark";
    theme.dispatchEvent(new Event("change", { bubbles: true }));
    density.value = "compact";
    density.dispatchEvent(new Event("change", { bubbles: true }));
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement.dataset.density).toBe("compact");
    expect(localStorage.getItem(KEYS.theme)).toBe("dark");
    expect(localStorage.getItem(KEYS.density)).toBe("compact");
  });
});
