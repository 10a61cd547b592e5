// Picking a library: the discard question before the selection, the order of the calls, a scan
// that completes inside start_scan's reply, and the fallback for a refused scan.
import { afterEach, describe, expect, it } from "vitest";
import { pick_library } from "./pick_library";
import { FakeBridge, Rejection } from "../testing/fake_bridge";
import { set_transport } from "../native/bridge";
import { library_of } from "../testing/demo_native";
import { recorded } from "../testing/native_fixtures";
import type { ScanEvent } from "../scan/scan_feed";

afterEach(() => set_transport(null));

const NO_REVIEW = new Rejection({ kind: "NoActiveReview", message: "no review model: run a scan first" });

function native(summary: object | Rejection) {
  return new FakeBridge({
    decision_summary: () => {
      if (summary instanceof Rejection) throw summary;
      return summary;
    },
    select_library: (args) => library_of(String(args.root)),
    recovery_report: () => recorded("recovery_report"),
    start_scan: () => null,
  }).install();
}

async function pick(fake: FakeBridge, answer: boolean) {
  const questions: string[] = [];
  const selected: string[] = [];
  const outcome = await pick_library("mock://Photos", {
    confirm: (text) => {
      questions.push(text);
      return answer;
    },
    // The shell sends recovery_report from here.
    selected: (library) => {
      selected.push(library.root);
      void fake.post({ cmd: "recovery_report", args: {} });
    },
  });
  return { outcome, questions, selected };
}

const marks = (groups_with_marks: number, removals_marked: number) => ({
  groups_total: 10,
  groups_with_marks,
  removals_marked,
  removal_bytes: 0,
  skipped_invalid: 0,
});

describe("pick_library", () => {
  it.each<[string, object | Rejection, boolean, string[], unknown, number]>([
    ["no review: no question", NO_REVIEW, false, ["decision_summary", "select_library", "recovery_report", "start_scan"], null, 0],
    ["a review without marks: no question", marks(0, 0), false, ["decision_summary", "select_library", "recovery_report", "start_scan"], null, 0],
    ["marks, accepted: discard sent", marks(3, 5), true, ["decision_summary", "select_library", "recovery_report", "start_scan"], true, 1],
    ["keep marks only, accepted", marks(1, 0), true, ["decision_summary", "select_library", "recovery_report", "start_scan"], true, 1],
    ["removal marks only, accepted", marks(0, 2), true, ["decision_summary", "select_library", "recovery_report", "start_scan"], true, 1],
    ["marks, declined: nothing sent", marks(3, 5), false, ["decision_summary"], undefined, 1],
  ])("%s", async (_name, summary, answer, calls, discard, asked) => {
    const fake = native(summary);
    const { outcome, questions } = await pick(fake, answer);
    expect(fake.names()).toEqual(calls);
    expect(questions).toHaveLength(asked);
    if (discard === undefined) {
      expect(outcome).toEqual({ kind: "kept_review" });
    } else {
      expect(outcome.kind).toBe("started");
      expect(fake.calls.find((c) => c.cmd === "start_scan")!.args).toEqual({ discardReview: discard });
      expect(fake.calls.find((c) => c.cmd === "select_library")!.args).toEqual({ root: "mock://Photos" });
    }
  });

  it("words the question with the group count", async () => {
    const { questions } = await pick(native(marks(3, 5)), false);
    expect(questions).toEqual([
      "The open review has marks in 3 group(s). Choosing a library replaces the review and discards them.\n\nDiscard the open review and rescan?",
    ]);
  });

  it("a scan that completes inside start_scan's reply is heard", async () => {
    const fake = native(NO_REVIEW);
    fake.on("start_scan", () => {
      fake.emit("scan-progress", { phase: "scan", scanned: 1, total: 2 });
      fake.emit("scan-complete", { groups: 7, files_considered: 21, skipped_invalid: 0, dismissed: 0, stale_dismissals: 0, unreadable_folders: 0, unreadable_folder_paths: [], dismissed_before_rescan: 0, dismissed_before_rescan_group_ids: [] });
      return null;
    });
    const { outcome } = await pick(fake, false);
    if (outcome.kind !== "started") throw new Error(`not started: ${JSON.stringify(outcome)}`);
    const heard: ScanEvent[] = [];
    outcome.feed.attach((event) => heard.push(event));
    expect(heard.map((e) => e.name)).toEqual(["scan-progress", "scan-complete"]);
    outcome.feed.close();
  });

  it.each<[string, boolean, string[], string]>([
    ["declined: the refusal is the failure", false, ["start_scan"], "failed"],
    ["accepted: a second start with discard", true, ["start_scan", "start_scan"], "started"],
  ])("a PlanRefused start, %s", async (_name, answer, starts, kind) => {
    const fake = native(NO_REVIEW);
    fake.on("start_scan", (args) => {
      if (args.discardReview !== true) throw new Rejection({ kind: "PlanRefused", message: "the open review has 2 marked decision(s)" });
      return null;
    });
    const { outcome, questions } = await pick(fake, answer);
    expect(questions).toEqual(["the open review has 2 marked decision(s)\n\nDiscard the open review and rescan?"]);
    expect(fake.names().filter((n) => n === "start_scan")).toEqual(starts);
    expect(outcome.kind).toBe(kind);
    if (outcome.kind === "failed") expect(outcome.error).toMatchObject({ kind: "PlanRefused", message: "the open review has 2 marked decision(s)" });
  });

  const RECOVER_FIRST = { kind: "RecoveryRequired", indeterminate: 2, message: "recover first", paths: ["/lib/a.jpg", "/lib/b.jpg"] };
  it.each<[string, string, unknown, object]>([
    ["select_library", "select_library", "command select_library: key root is not a text", { kind: null, message: "command select_library: key root is not a text" }],
    ["start_scan", "start_scan", RECOVER_FIRST, { kind: "RecoveryRequired", message: "recover first", fields: RECOVER_FIRST }],
  ])("a failing %s fails the pick", async (_name, cmd, error, failure) => {
    const fake = native(NO_REVIEW);
    fake.on(cmd, () => {
      throw new Rejection(error);
    });
    const { outcome, selected } = await pick(fake, false);
    expect(outcome).toMatchObject({ kind: "failed", error: failure });
    expect(selected).toEqual(cmd === "select_library" ? [] : ["mock://Photos"]);
  });
});
