// A scan's summary read from its events (as a page loaded again reads them from the session): the
// count of files from the scan-complete, else the last total the scan phase told.
import { describe, expect, it } from "vitest";
import { summary_of_events } from "./scan_summary";
import type { ScanEvent } from "./scan_feed";

const progress = (payload: unknown) => ({ name: "scan-progress", payload }) as ScanEvent;
const complete = (payload: unknown) => ({ name: "scan-complete", payload }) as ScanEvent;
const failed = { name: "scan-failed", payload: { message: "the disk went away" } } as ScanEvent;
const DONE = { groups: 2, skipped_invalid: 1, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 1, dismissed_before_rescan_group_ids: [3] };

describe("the summary of a scan's events", () => {
  it.each<[string, ScanEvent[], { files_scanned: number | null; files_considered: number | null }]>([
    ["the count the completion gives", [progress({ phase: "scan", scanned: 1, total: 250 }), complete({ ...DONE, files_considered: 240 })], { files_scanned: 240, files_considered: 240 }],
    ["the scan total, for a completion without its count", [progress({ phase: "scan", scanned: 1, total: 250 }), complete(DONE)], { files_scanned: 250, files_considered: null }],
    [
      "a 0 total and a compare total do not replace the scan total",
      [
        progress({ phase: "scan", scanned: 1, total: 250 }),
        progress({ phase: "scan", scanned: 0, total: 0 }),
        progress({ phase: "compare", scanned: 1, total: 1 }),
        complete(DONE),
      ],
      { files_scanned: 250, files_considered: null },
    ],
    ["no progress at all", [complete(DONE)], { files_scanned: null, files_considered: null }],
    // Payloads the native side never sends: read as the scan screen reads them.
    ["a progress without a payload is passed over", [progress({ phase: "scan", scanned: 1, total: 250 }), progress(null), complete(DONE)], { files_scanned: 250, files_considered: null }],
    ["a progress without a phase is the scan's", [progress({ scanned: 1, total: 250 }), complete(DONE)], { files_scanned: 250, files_considered: null }],
    ["a total as text is no total", [progress({ phase: "scan", scanned: 1, total: "250" }), complete(DONE)], { files_scanned: null, files_considered: null }],
  ])("%s", (_name, events, files) => {
    expect(summary_of_events(events)).toEqual({ ...DONE, ...files });
  });

  it.each<[string, ScanEvent[]]>([
    ["no events", []],
    ["a scan under way", [progress({ phase: "scan", scanned: 1, total: 250 })]],
    ["a scan that failed", [progress({ phase: "scan", scanned: 1, total: 250 }), failed]],
  ])("is none for %s", (_name, events) => {
    expect(summary_of_events(events)).toBeNull();
  });
});
