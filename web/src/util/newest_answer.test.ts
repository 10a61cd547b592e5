// The newest-answer guard: answers and failures of requests overtaken by a later one are dropped,
// in whatever order they arrive, and nothing counts after a cancel or dispose.
import { describe, expect, it } from "vitest";
import { deferred } from "../testing/fake_bridge";
import { newest_answer } from "./newest_answer";

type Outcome = ["value", string] | ["failure", string];

/** Sends two requests through one guard, settles them in the order given, and says what arrived. */
async function race(settle_order: ("older" | "newer")[], older_fails: boolean, newer_fails: boolean) {
  const guard = newest_answer();
  const seen: Outcome[] = [];
  const requests = { older: deferred<string>(), newer: deferred<string>() };
  const fails = { older: older_fails, newer: newer_fails };
  const taken = (["older", "newer"] as const).map((name) =>
    guard.take(
      requests[name].promise,
      (value) => seen.push(["value", value]),
      (error) => seen.push(["failure", String(error)]),
    ),
  );
  for (const name of settle_order) {
    if (fails[name]) requests[name].reject(name);
    else requests[name].resolve(name);
    await Promise.resolve();
  }
  await Promise.all(taken);
  return seen;
}

describe("newest answer", () => {
  it.each<[string, ("older" | "newer")[], boolean, boolean, Outcome[]]>([
    ["older answer after the newer one", ["newer", "older"], false, false, [["value", "newer"]]],
    ["older answer before the newer one", ["older", "newer"], false, false, [["value", "newer"]]],
    ["older failure after the newer answer", ["newer", "older"], true, false, [["value", "newer"]]],
    ["older failure before the newer answer", ["older", "newer"], true, false, [["value", "newer"]]],
    ["newer failure after an older answer", ["older", "newer"], false, true, [["failure", "newer"]]],
  ])("keeps only the newest request's outcome: %s", async (_name, order, older_fails, newer_fails, expected) => {
    expect(await race(order, older_fails, newer_fails)).toEqual(expected);
  });

  it("a check taken with begin holds until the next request begins", () => {
    const guard = newest_answer();
    const first = guard.begin();
    expect(first()).toBe(true);
    const second = guard.begin();
    expect([first(), second()]).toEqual([false, true]);
    // A request sent through take counts as later too.
    void guard.take(new Promise<never>(() => {}), () => {});
    expect(second()).toBe(false);
  });

  it("cancel drops every answer asked so far, and later requests count again", async () => {
    const guard = newest_answer();
    const seen: string[] = [];
    const before = deferred<string>();
    const taken = guard.take(before.promise, (v) => seen.push(v), (e) => seen.push(`failed ${String(e)}`));
    guard.cancel();
    before.resolve("before");
    await taken;
    expect(seen).toEqual([]);
    await guard.take(Promise.reject(new Error("after")), (v) => seen.push(v), (e) => seen.push(`failed ${String(e)}`));
    expect(seen).toEqual(["failed Error: after"]);
  });

  it("dispose drops the answers in flight and every later one, failures included", async () => {
    const guard = newest_answer();
    const seen: string[] = [];
    const in_flight = deferred<string>();
    const check = guard.begin();
    const taken = guard.take(in_flight.promise, (v) => seen.push(v));
    guard.dispose();
    in_flight.resolve("late");
    await taken;
    await guard.take(Promise.resolve("after"), (v) => seen.push(v));
    await guard.take(Promise.reject(new Error("after")), () => {}, (e) => seen.push(String(e)));
    expect(seen).toEqual([]);
    expect([check(), guard.begin()()]).toEqual([false, false]);
  });

  it("a failure with no handler settles the promise instead of rejecting it", async () => {
    const guard = newest_answer();
    await expect(guard.take(Promise.reject(new Error("x")), () => {})).resolves.toBeUndefined();
  });
});
