// The start-up switch between the interface and the measurement workload, on the fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { choose_start, start_page } from "./measurement_switch";
import { FakeBridge, Rejection } from "../testing/fake_bridge";
import { set_transport } from "../native/bridge";

afterEach(() => {
  set_transport(null);
  vi.useRealTimers();
});

describe("start-up switch", () => {
  beforeEach(() => vi.useFakeTimers());

  it("20 failures lead to the interface after 5,000 ms", async () => {
    const fake = new FakeBridge().install();
    let choice: string | null = null;
    choose_start().then((c) => (choice = c));
    await vi.advanceTimersByTimeAsync(4_999);
    expect(choice).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(choice).toBe("interface");
    expect(fake.names()).toEqual(Array(20).fill("bench_enabled"));
  });

  it("success on the third call answers after 500 ms", async () => {
    let tries = 0;
    const fake = new FakeBridge({
      bench_enabled: () => {
        tries += 1;
        if (tries < 3) throw new Rejection("state not ready");
        return true;
      },
      bench_mode: () => "measure",
    }).install();
    let choice: string | null = null;
    choose_start().then((c) => (choice = c));
    await vi.advanceTimersByTimeAsync(499);
    expect(choice).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(choice).toBe("measure");
    expect(fake.names()).toEqual(["bench_enabled", "bench_enabled", "bench_enabled", "bench_mode"]);
  });

  describe("stated by the shell at load", () => {
    afterEach(() => vi.unstubAllGlobals());

    it("off: the interface is built before start returns, with no call at all", async () => {
      vi.stubGlobal("__quendry_measurement", false);
      // A bridge that never answers: nothing may wait on it.
      const fake = new FakeBridge({ bench_enabled: () => new Promise(() => {}) }).install();
      const show = vi.fn();
      const measure = vi.fn(async () => {});
      const started = start_page(show, measure);
      expect(show).toHaveBeenCalledTimes(1);
      await started;
      await vi.advanceTimersByTimeAsync(6_000);
      expect(measure).not.toHaveBeenCalled();
      expect(fake.names()).toEqual([]);
    });

    it("on: the workload runs after only bench_mode, however the switch command would answer", async () => {
      vi.stubGlobal("__quendry_measurement", true);
      const fake = new FakeBridge({
        bench_enabled: () => {
          throw new Rejection("state not ready");
        },
        bench_mode: () => "measure",
      }).install();
      const show = vi.fn();
      const measure = vi.fn(async () => {});
      await start_page(show, measure);
      expect(measure).toHaveBeenCalledTimes(1);
      expect(show).not.toHaveBeenCalled();
      expect(fake.names()).toEqual(["bench_mode"]);
    });

    it("anything but a boolean counts as not stated", async () => {
      vi.stubGlobal("__quendry_measurement", "false");
      new FakeBridge({ bench_enabled: () => false }).install();
      const show = vi.fn();
      await start_page(show, async () => {});
      expect(show).toHaveBeenCalledTimes(1);
    });
  });

  it.each<[string, unknown, string]>([
    ["updater", "updater", "interface"],
    ["measure", "measure", "measure"],
    ["anything else", "other", "measure"],
    ["a failed bench_mode", new Rejection("boom"), "measure"],
  ])("mode %s", async (_name, mode, choice) => {
    new FakeBridge({
      bench_enabled: () => true,
      bench_mode: () => {
        if (mode instanceof Rejection) throw mode;
        return mode;
      },
    }).install();
    await expect(choose_start()).resolves.toBe(choice);
  });
});
