// The plan state once its screen has gone: nothing it started may act on a late answer.
import { createRoot } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../native/bridge";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import type { CopyReportDto, PlanPreview, RunReportDto } from "../native/plan_records";
import { recorded, recorded_report } from "../testing/native_fixtures";
import { settle } from "../testing/settle";
import { create_plan_state, type PlanState } from "./plan_state";

const PREVIEW = recorded<PlanPreview>("plan_preview_subset");
const RUN = recorded<RunReportDto>("execute_plan");
const COPY = recorded<CopyReportDto>("call_outcome", "copy");

let dispose_root: () => void = () => undefined;
afterEach(() => {
  dispose_root();
  set_transport(null);
});

/** A plan state with a confirmed plan, on a fake native side that answers `late` when the test says. */
async function confirmed_state(late: string, reply: Promise<unknown>) {
  const fake = new FakeBridge({
    decision_summary: () => null,
    plan_preview_subset: () => PREVIEW,
    export_report: () => recorded_report(),
    confirm_plan: () => PREVIEW,
    [late]: () => reply,
  }).install();
  const running = vi.fn();
  const state = createRoot((dispose) => {
    dispose_root = dispose;
    return create_plan_state({ on_running: running });
  }) as PlanState;
  await state.build();
  state.set_acknowledged(true);
  await state.confirm();
  expect(state.confirmed()).toBe(true);
  return { fake, state, running };
}

describe("plan state after its screen has gone", () => {
  it("an execution answering late leaves nothing running and shows no report", async () => {
    const report = deferred<unknown>();
    const { state, running } = await confirmed_state("execute_plan", report.promise);
    void state.execute();
    expect(running).toHaveBeenLastCalledWith(true);
    state.dispose();
    expect(running).toHaveBeenLastCalledWith(false);
    const told = running.mock.calls.length;
    report.resolve(RUN);
    await settle();
    expect(running.mock.calls.length).toBe(told);
    expect(state.run_report()).toBeNull();
    expect(state.freed_shown()).toBe(0);
  });

  it("a folder chosen after the screen has gone starts no copy", async () => {
    const folder = deferred<unknown>();
    const { fake, state, running } = await confirmed_state("shell:open_folder", folder.promise);
    void state.copy_to_folder();
    await settle();
    state.dispose();
    folder.resolve("/backup");
    await settle();
    expect(fake.names()).not.toContain("copy_plan_to_folder");
    expect(running).toHaveBeenLastCalledWith(false);
  });
});

describe("plan state rebuilt by a page loaded again", () => {
  it.each<[string, () => unknown, { report: CopyReportDto | null; error: string | null; confirmed: boolean }]>([
    ["its report", () => COPY, { report: COPY, error: null, confirmed: true }],
    [
      "its refusal",
      () => {
        throw new Rejection({ kind: "PlanRefused", message: "stale" });
      },
      { report: null, error: "stale", confirmed: false },
    ],
  ])("holds the screen while the copy it waits for runs, and lets go with %s", async (_name, answer, shown) => {
    const held = deferred<void>();
    const fake = new FakeBridge({
      call_outcome: async () => {
        await held.promise;
        return answer();
      },
    }).install();
    const running = vi.fn();
    const state = createRoot((dispose) => {
      dispose_root = dispose;
      return create_plan_state({
        on_running: running,
        restore: { plan: PREVIEW, confirmed: true, run: { call_id: 7, command: "copy_plan_to_folder" } },
      });
    }) as PlanState;
    expect(state.copying()).toBe(true);
    expect(running).toHaveBeenLastCalledWith(true);
    expect(fake.calls).toEqual([{ cmd: "call_outcome", args: { callId: 7 } }]);
    held.resolve();
    await settle();
    expect(state.copying()).toBe(false);
    expect(running).toHaveBeenLastCalledWith(false);
    expect(state.copy_report()).toEqual(shown.report);
    expect(state.error()?.message ?? null).toBe(shown.error);
    expect(state.confirmed()).toBe(shown.confirmed);
  });
});
