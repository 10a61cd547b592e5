// The picker state once its screen has gone: a scan that started is still handed to the shell;
// a failure, a late list or a drop changes nothing.
import { createRoot } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { set_transport } from "../native/bridge";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import { library_of } from "../testing/demo_native";
import { settle } from "../testing/settle";
import { create_picker_state, type PickerState } from "./picker_state";

let dispose_root: () => void = () => undefined;
afterEach(() => {
  dispose_root();
  set_transport(null);
});

function picker(fake: FakeBridge) {
  fake.install();
  const options = { on_selected: vi.fn(), on_started: vi.fn(), on_keep_review: vi.fn(), confirm: () => true };
  const state = createRoot((dispose) => {
    dispose_root = dispose;
    return create_picker_state(options);
  }) as PickerState;
  return { state, options };
}

function native(scan: () => unknown) {
  return new FakeBridge({
    decision_summary: () => {
      throw new Rejection({ kind: "NoActiveReview", message: "no review model: run a scan first" });
    },
    select_library: (args) => library_of(String(args.root)),
    start_scan: scan,
  });
}

describe("picker state after its screen has gone", () => {
  it("a scan that starts is still handed to the shell", async () => {
    const started = deferred<unknown>();
    const { state, options } = picker(native(() => started.promise));
    const picking = state.pick("mock://Photos", { kind: "row", root: "mock://Photos" });
    await settle();
    state.dispose();
    started.resolve(null);
    await picking;
    expect(options.on_started).toHaveBeenCalledTimes(1);
    expect(options.on_started.mock.calls[0][0]).toMatchObject({ root: "mock://Photos" });
  });

  it("a failing pick, a late list and a drop change nothing", async () => {
    const refused = deferred<unknown>();
    const rows = deferred<unknown>();
    const fake = native(() => refused.promise).on("list_remembered_libraries", () => rows.promise);
    const { state, options } = picker(fake);
    state.start();
    const picking = state.pick("mock://Photos", { kind: "row", root: "mock://Photos" });
    await settle();
    state.dispose();
    refused.reject(new Rejection({ kind: "ScanFailed", message: "no" }));
    rows.resolve([{ root: "/a", last_opened_unix: 1 }]);
    fake.emit("shell:drag-drop", { type: "drop", paths: ["/b"] });
    await picking;
    await settle();
    expect(options.on_started).not.toHaveBeenCalled();
    expect(state.error()).toBeNull();
    expect(state.refusal()).toBeNull();
    expect(state.remembered()).toEqual([]);
    expect(fake.calls.filter((c) => c.cmd === "select_library")).toHaveLength(1);
  });
});
