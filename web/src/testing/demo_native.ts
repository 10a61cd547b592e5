// A small demo native side for page tests and the preview build: two demo libraries, a scan that
// ticks on timers, and the shell services of a build without updates.
import type { CommandErrorDto } from "../native/command_error";
import { FakeBridge, Rejection } from "./fake_bridge";
import type { LibraryDto } from "../native/records";
import { FakeReview } from "./fake_review";
import { recorded } from "./native_fixtures";

export interface DemoOptions {
  /** Milliseconds between scan ticks; 0 completes inside start_scan's reply. */
  tick_ms?: number;
  ticks?: number;
  groups?: number;
  trash_ok?: boolean;
  /** The recorded select_library case whose reply a chosen library takes (its root and id its own). */
  library_case?: string;
}

export function library_of(root: string, which?: string): LibraryDto {
  return { ...recorded<LibraryDto>("select_library", which), root, library_id: `lib-${root.length.toString(16).padStart(16, "0")}` };
}

export function demo_native(options: DemoOptions = {}): FakeBridge {
  const tick_ms = options.tick_ms ?? 120;
  const ticks = options.ticks ?? 26;
  const groups = options.groups ?? 50_000;
  let selected: string | null = null;
  let review = false;
  const fake = new FakeBridge({
    bench_enabled: () => false,
    app_version: () => recorded("app_version"),
    verify_trash: () =>
      options.trash_ok === false
        ? { ok: false, detail: "the trash self-check could not create its sentinel file" }
        : recorded("verify_trash"),
    "shell:update_check": () => {
      throw new Rejection("updates are not configured in this build");
    },
    list_remembered_libraries: () => [
      { root: "mock://Photos", last_opened_unix: 0 },
      { root: "mock://Pictures/Mock Library", last_opened_unix: 0 },
    ],
    remembered_list_notice: () => recorded("remembered_list_notice"),
    capabilities: () => recorded("capabilities"),
    // A page loaded for the first time: nothing chosen yet, and no page before it stopped.
    session_state: () => recorded("session_state", "fresh"),
    "shell:page_stopped": () => null,
    select_library: (args) => {
      selected = String(args.root);
      review = false;
      return library_of(selected, options.library_case);
    },
    recovery_report: () => recorded("recovery_report"),
    acknowledge_recovery: () => recorded("acknowledge_recovery"),
    start_scan: () => {
      if (selected === null) throw new Rejection({ kind: "NoLibrarySelected", message: "select a library first" } satisfies CommandErrorDto);
      const complete = () => {
        review = true;
        fake.emit("scan-complete", { groups, files_considered: 150_000, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] });
      };
      if (tick_ms === 0) {
        complete();
        return null;
      }
      let k = 0;
      const tick = () => {
        fake.emit("scan-progress", { phase: k < 20 ? "scan" : "compare", scanned: k * 5000, total: 125_000 });
        k += 1;
        if (k < ticks) setTimeout(tick, tick_ms);
        else complete();
      };
      setTimeout(tick, tick_ms);
      return null;
    },
    cancel_scan: () => {
      throw new Rejection({ kind: "ScanFailed", message: "no scan in progress" } satisfies CommandErrorDto);
    },
  });
  const model = new FakeReview(groups).install(fake);
  // The summary refuses until a scan completed, as the native side does.
  fake.on("decision_summary", () => {
    if (!review) throw new Rejection({ kind: "NoActiveReview", message: "no review model: run a scan first" } satisfies CommandErrorDto);
    return model.summary().decision;
  });
  return fake;
}
