// The scan screen: the progress line, completion hand-over, failure view and the abort watchdog.
import { describe, expect, it, vi } from "vitest";
import { ScanScreen } from "./ScanScreen";
import { ScanFeed } from "./scan_feed";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import { emit_event } from "../native/bridge";
import type { LibraryDto, ScanCompleteDto, ScanSummary } from "../native/records";
import { settle } from "../testing/settle";
import { test_container } from "../testing/test_container";
import { recorded, recorded_event } from "../testing/native_fixtures";

const page = test_container();

/** The library record select_library answered in the recorded case `which`. */
const library = (which: string) => recorded<LibraryDto>("select_library", which);

async function mount(fake: FakeBridge, extra: Partial<{ network_volume: boolean; library: LibraryDto }> = {}) {
  fake.install();
  const feed = await ScanFeed.open();
  const completed: ScanSummary[] = [];
  page.render(
    () => (
      <ScanScreen
        feed={feed}
        network_volume={extra.network_volume ?? false}
        no_recycle_bin={extra.library?.no_recycle_bin ?? null}
        no_recycle_bin_kind={extra.library?.no_recycle_bin_kind ?? null}
        on_complete={(summary) => completed.push(summary)}
        on_back={() => undefined}
      />
    ),
  );
  return { feed, completed };
}

const text = page.text;
const button = (label: string) =>
  [...page.root.querySelectorAll("button")].find((b) => b.textContent?.includes(label)) as HTMLButtonElement;

describe("progress line", () => {
  it.each<[string, unknown[], string]>([
    ["before any progress", [], "scan: starting…"],
    ["a payload that is no record keeps waiting", [null, "x"], "scan: starting…"],
    ["zero of zero", [{ phase: "scan", scanned: 0, total: 0 }], "scan: 0 / 0 (0%)"],
    ["grouped digits", [{ phase: "scan", scanned: 5000, total: 125000 }], "scan: 5,000 / 125,000 (4%)"],
    ["rounded", [{ phase: "compare", scanned: 1, total: 3 }], "compare: 1 / 3 (33%)"],
    ["the last event shows", [{ phase: "scan", scanned: 1, total: 2 }, { phase: "compare", scanned: 1, total: 1 }], "compare: 1 / 1 (100%)"],
  ])("%s", async (_name, events, line) => {
    const fake = new FakeBridge();
    await mount(fake);
    // Payloads the native side never sends go straight to the bridge, past the fake's shape check.
    for (const payload of events) emit_event("scan-progress", payload);
    expect(page.root.querySelector(".progress-line")!.textContent).toBe(line);
  });
});

describe("completion", () => {
  it.each<[string, object[], object, { files_scanned: number | null; files_considered: number | null }]>([
    ["files_considered given", [{ phase: "scan", scanned: 1, total: 250 }], { files_considered: 240 }, { files_scanned: 240, files_considered: 240 }],
    ["no files_considered after total 250", [{ phase: "scan", scanned: 1, total: 250 }], {}, { files_scanned: 250, files_considered: null }],
    [
      "a 0 total and a compare total do not replace the scan total",
      [{ phase: "scan", scanned: 1, total: 250 }, { phase: "scan", scanned: 0, total: 0 }, { phase: "compare", scanned: 1, total: 1 }],
      {},
      { files_scanned: 250, files_considered: null },
    ],
    ["no progress at all", [], {}, { files_scanned: null, files_considered: null }],
  ])("%s", async (_name, progress, extra, files) => {
    const fake = new FakeBridge();
    const { completed } = await mount(fake);
    for (const payload of progress) fake.emit("scan-progress", payload);
    // A completion without files_considered is not what the native side sends: past the shape check.
    emit_event("scan-complete", { groups: 12, skipped_invalid: 1, dismissed: 2, stale_dismissals: 3, ...extra });
    fake.emit("scan-complete", { groups: 99, files_considered: 0, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] });
    expect(completed).toEqual([
      { groups: 12, skipped_invalid: 1, dismissed: 2, stale_dismissals: 3, ...files, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] },
    ]);
  });

  it("the recorded scan of a library with three files that cannot be decoded hands them on as skipped", async () => {
    const fake = new FakeBridge();
    const { completed } = await mount(fake);
    fake.emit("scan-progress", recorded_event("scan-progress", "demo_scan"));
    fake.emit("scan-complete", recorded_event("scan-complete"));
    expect(completed).toHaveLength(1);
    expect(completed[0].skipped_invalid).toBe(3);
  });

  it("the recorded scan of a library with folders it could not read hands on their count and first paths", async () => {
    const fake = new FakeBridge();
    const { completed } = await mount(fake);
    const done = recorded_event<ScanCompleteDto>("scan-complete", "unreadable_folders");
    fake.emit("scan-complete", done);
    expect(completed).toHaveLength(1);
    expect(completed[0].unreadable_folders).toBe(22);
    expect(completed[0].unreadable_folder_paths).toEqual(done.unreadable_folder_paths);
    expect(completed[0].unreadable_folder_paths).toHaveLength(20);
  });

  it("events that came before the screen existed are replayed in order", async () => {
    const fake = new FakeBridge().install();
    const feed = await ScanFeed.open();
    fake.emit("scan-progress", { phase: "scan", scanned: 5, total: 250 });
    fake.emit("scan-complete", { groups: 4, files_considered: 250, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] });
    const completed: ScanSummary[] = [];
    page.render(
      () => <ScanScreen feed={feed} network_volume={false} no_recycle_bin={null} no_recycle_bin_kind={null} on_complete={(s) => completed.push(s)} on_back={() => undefined} />);
    expect(completed).toHaveLength(1);
    expect(completed[0].files_scanned).toBe(250);
  });

  it("a failure shows the failure view; later events change nothing", async () => {
    const fake = new FakeBridge();
    const { completed } = await mount(fake);
    fake.emit("scan-failed", { message: "scan aborted: a cancelled scan records no completion; rerun to build a review" });
    fake.emit("scan-complete", { groups: 1, files_considered: 0, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] });
    expect(text()).toContain("Scan did not complete");
    expect(page.root.querySelector("[role=alert]")!.textContent).toBe(
      "scan aborted: a cancelled scan records no completion; rerun to build a review",
    );
    expect(text()).toContain("← Back to libraries");
    expect(completed).toEqual([]);
  });

  it("after the screen closes, events reach nobody", async () => {
    const fake = new FakeBridge();
    const { completed } = await mount(fake);
    page.unmount();
    fake.emit("scan-complete", { groups: 1, files_considered: 0, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] });
    expect(completed).toEqual([]);
  });

  it("network volume and missing trash notes", async () => {
    await mount(new FakeBridge(), { network_volume: true, library: library("no_usable_trash") });
    expect(text()).toContain("This library is on a network volume.");
    expect(text()).toContain(
      "You can scan and review this library, but Quendry can't remove photos from it: /home/user/.cache/fixture/notrash has no trash Quendry can use",
    );
  });

  // The advice follows the kind the native side names, never the wording of the reason.
  const why = "You can scan and review this library, but Quendry can't remove photos from it: ";
  const never = " Quendry only ever moves photos to the trash, never deletes them permanently. ";
  it.each<[string, string | null]>([
    [
      "read_only",
      `${why}/home/user/.cache/fixture/readonly is mounted read-only, so nothing on it can be moved to the trash.${never}` +
        "To clean these photos up, remount the volume writable, then scan the library again.",
    ],
    [
      "no_usable_trash",
      `${why}/home/user/.cache/fixture/notrash has no trash Quendry can use — /home/user/.cache/fixture/notrash/.Trash-0 is not a folder.${never}` +
        "To clean these photos up, copy them to another disk first.",
    ],
    ["missing_root", `${why}this folder's volume can't be identified.${never}To clean these photos up, copy them to another disk first.`],
    ["default", null],
  ])("the note for the library of the recorded case %s", async (which, note) => {
    await mount(new FakeBridge(), { library: library(which) });
    const shown = page.root.querySelector(".note.warn");
    expect(shown?.textContent ?? null).toBe(note);
    expect(text()).not.toContain("local disk");
  });
});

describe("abort", () => {
  it("a refused cancel shows the formatted error and the button returns", async () => {
    const fake = new FakeBridge({
      cancel_scan: () => {
        throw new Rejection({ kind: "ScanFailed", message: "no scan in progress" });
      },
    });
    await mount(fake);
    button("Abort scan").click();
    expect(button("Aborting…").disabled).toBe(true);
    await settle();
    expect(text()).toContain("Abort failed: ScanFailed: no scan in progress");
    expect(button("Abort scan").disabled).toBe(false);
  });

  it("an abort the scan never confirms shows the still-stopping note after 15 s; Abort works again", async () => {
    vi.useFakeTimers();
    const fake = new FakeBridge({ cancel_scan: () => null });
    await mount(fake);
    button("Abort scan").click();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(text()).not.toContain("Still stopping");
    expect(button("Aborting…")).toBeDefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(page.root.querySelector("[role=status]")!.textContent).toBe(
      "Still stopping — the scan hasn't confirmed yet. You can press Abort again.",
    );
    button("Abort scan").click();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.names()).toEqual(["cancel_scan", "cancel_scan"]);
    expect(text()).not.toContain("Still stopping");
  });

  it("a scan that ends while the watchdog runs clears it", async () => {
    vi.useFakeTimers();
    const fake = new FakeBridge({ cancel_scan: () => null });
    await mount(fake);
    button("Abort scan").click();
    await vi.advanceTimersByTimeAsync(1000);
    fake.emit("scan-failed", { message: "scan aborted" });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(text()).not.toContain("Still stopping");
    expect(text()).toContain("Scan did not complete");
  });

  it("a cancel answered after the scan completed starts no watchdog", async () => {
    vi.useFakeTimers();
    const reply = deferred<unknown>();
    const fake = new FakeBridge({ cancel_scan: () => reply.promise });
    const { completed } = await mount(fake);
    button("Abort scan").click();
    fake.emit("scan-complete", { groups: 1, files_considered: 0, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] });
    reply.resolve(null);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(completed).toHaveLength(1);
    expect(text()).not.toContain("Still stopping");
  });
});
