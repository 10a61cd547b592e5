// Updater mode: the steps of the shell's update check as stage lines, on the fake bridge.
import { afterEach, describe, expect, it, vi } from "vitest";
import { report_update_steps } from "./update_steps";
import { FakeBridge } from "../testing/fake_bridge";
import { set_transport } from "../native/bridge";

afterEach(() => {
  set_transport(null);
});

describe("updater mode stage lines", () => {
  function updater_native(enabled: boolean, mode: string) {
    return new FakeBridge({ bench_enabled: () => enabled, bench_mode: () => mode, bench_mark: () => null }).install();
  }
  const stages = (fake: FakeBridge) => fake.calls.filter((c) => c.cmd === "bench_mark").map((c) => c.args.stage);

  it.each<[string, Parameters<typeof report_update_steps>[0], boolean, string[]]>([
    ["check failed", { kind: "failed", error: "updates are not configured in this build" }, true, ["updater: check failed: updates are not configured in this build"]],
    ["up to date", { kind: "none" }, true, ["updater: up to date"]],
    ["installed", { kind: "found", version: "0.6.0", currentVersion: "0.5.6" }, true, [
      "updater: update available 0.6.0 (current 0.5.6)", "updater: download started", "updater: download finished", "updater: installed",
    ]],
    ["install failed", { kind: "found", version: "0.6.0", currentVersion: "0.5.6" }, false, [
      "updater: update available 0.6.0 (current 0.5.6)", "updater: download started", "updater: install failed: signature mismatch",
    ]],
  ])("%s", async (_name, outcome, install_ok, expected) => {
    const fake = updater_native(true, "updater");
    await report_update_steps(outcome, async (progress) => {
      progress("Started");
      progress("Progress");
      if (!install_ok) throw "signature mismatch";
      progress("Finished");
    });
    expect(stages(fake)).toEqual(expected);
  });

  it.each([
    [false, "updater"],
    [true, "measure"],
  ])("does nothing when enabled=%s and mode=%s", async (enabled, mode) => {
    const fake = updater_native(enabled, mode);
    const install = vi.fn();
    await report_update_steps({ kind: "found", version: "1", currentVersion: "0" }, install);
    expect(stages(fake)).toEqual([]);
    expect(install).not.toHaveBeenCalled();
  });
});
