// The bridge: reply envelopes, the web view's transport (a POST to the bridge's path) and event
// delivery.
import { afterEach, describe, expect, it, vi } from "vitest";
import { emit_event, invoke, listen, open_envelope, set_transport } from "./bridge";
import { CommandFailure } from "./command_error";

afterEach(() => {
  set_transport(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Stubs `fetch` as the bridge's path answers: each posted message gets `reply(message)` as its body. */
function stub_bridge(reply: (message: { cmd: string; args: unknown }) => string) {
  const posted: unknown[] = [];
  const requests: { url: unknown; method: unknown }[] = [];
  vi.stubGlobal("fetch", (url: unknown, init: { method?: string; body?: string }) => {
    requests.push({ url, method: init.method });
    const message = JSON.parse(init.body ?? "null") as { cmd: string; args: unknown };
    posted.push(message);
    return Promise.resolve(new Response(reply(message), { status: 200 }));
  });
  return { posted, requests };
}

describe("open_envelope", () => {
  it.each<[string, unknown, unknown]>([
    ["ok text", '{"t":"ok","v":{"version":"0.5.6"}}', { version: "0.5.6" }],
    ["ok null", '{"t":"ok","v":null}', null],
    ["ok object", { t: "ok", v: [1, 2] }, [1, 2]],
    ["binary", '{"t":"bin","b64":"V0dWQgMA"}', new Uint8Array([0x57, 0x47, 0x56, 0x42, 0x03, 0x00])],
    ["empty binary", '{"t":"bin","b64":""}', new Uint8Array([])],
  ])("%s", (_name, reply, value) => {
    expect(open_envelope(reply)).toEqual(value);
  });

  const NOT_BUILT = { kind: "NotImplemented", command: "plan_preview", message: "plans are not available in this build" };
  it.each<[string, unknown, string | null, string, object]>([
    ["a CommandError", '{"t":"err","e":{"kind":"NoActiveReview","message":"m"}}', "NoActiveReview", "m", { kind: "NoActiveReview", message: "m" }],
    ["a CommandError's other fields", JSON.stringify({ t: "err", e: NOT_BUILT }), "NotImplemented", NOT_BUILT.message, NOT_BUILT],
    ["a CommandError without a message", '{"t":"err","e":{"kind":"GroupNotFound","group_id":4}}', "GroupNotFound", "", { kind: "GroupNotFound", group_id: 4 }],
    ["a plain text", '{"t":"err","e":"command x: argument \\"k\\""}', null, 'command x: argument "k"', {}],
    ["an error value of no known shape", '{"t":"err","e":[1]}', null, "[1]", {}],
    ["malformed JSON", "{nope", null, "malformed reply from the native side: {nope", {}],
    ["an unknown tag", '{"t":"what"}', null, "malformed reply from the native side", {}],
    ["a number", 5, null, "malformed reply from the native side", {}],
    ["binary without text", '{"t":"bin","b64":5}', null, "malformed binary reply from the native side", {}],
  ])("rejects %s with a CommandFailure", (_name, reply, kind, message, fields) => {
    let caught: unknown = "nothing thrown";
    try {
      open_envelope(reply);
    } catch (err) {
      caught = err;
    }
    expect(caught).toBeInstanceOf(CommandFailure);
    expect(caught).toBeInstanceOf(Error);
    expect(caught).toMatchObject({ kind, message, fields });
  });
});

describe("invoke through the web view", () => {
  it("posts {cmd, args} as JSON to the bridge's path and opens the reply", async () => {
    const { posted, requests } = stub_bridge(() => '{"t":"err","e":{"kind":"GroupNotFound","group_id":4}}');
    await expect(invoke("group_detail", { groupId: 4 })).rejects.toMatchObject({
      kind: "GroupNotFound",
      fields: { kind: "GroupNotFound", group_id: 4 },
    });
    expect(posted).toEqual([{ cmd: "group_detail", args: { groupId: 4 } }]);
    expect(requests).toEqual([{ url: "/bridge", method: "POST" }]);
  });

  it("says it has the answer of an asynchronous call, replied or refused, and of nothing else", async () => {
    const replies: Record<string, string> = {
      execute_plan: '{"t":"ok","v":{"trashed":1},"call":7}',
      copy_plan_to_folder: '{"t":"err","e":{"kind":"PlanRefused","message":"m"},"call":8}',
      app_version: '{"t":"ok","v":{"version":"0.5.6"}}',
      drop_outcome: '{"t":"ok","v":null}',
    };
    const { posted } = stub_bridge((message) => replies[message.cmd]);
    await expect(invoke("execute_plan", { planDigest: "d" })).resolves.toEqual({ trashed: 1 });
    await expect(invoke("copy_plan_to_folder", { planDigest: "d", destination: "/x" })).rejects.toMatchObject({ kind: "PlanRefused" });
    await invoke("app_version");
    // The drop of the second call's answer may still be on its way: its post has been made.
    expect(posted).toEqual([
      { cmd: "execute_plan", args: { planDigest: "d" } },
      { cmd: "drop_outcome", args: { callId: 7 } },
      { cmd: "copy_plan_to_folder", args: { planDigest: "d", destination: "/x" } },
      { cmd: "drop_outcome", args: { callId: 8 } },
      { cmd: "app_version", args: {} },
    ]);
  });

  it("a refusal answered with an error status is opened like any envelope", async () => {
    vi.stubGlobal("fetch", () =>
      Promise.resolve(new Response('{"t":"err","e":"the bridge answers only the application\'s own page"}', { status: 403 })),
    );
    await expect(invoke("app_version")).rejects.toThrow(new CommandFailure(null, "the bridge answers only the application's own page"));
  });

  it("a post that gets no answer at all is refused with the command's name", async () => {
    vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Load failed")));
    await expect(invoke("app_version")).rejects.toThrow(new CommandFailure(null, "the native bridge did not answer app_version: Load failed"));
  });

  it("arguments that cannot be written as JSON are refused as plain text, and nothing is posted", async () => {
    const { posted } = stub_bridge(() => '{"t":"ok","v":null}');
    const looped: Record<string, unknown> = {};
    looped.self = looped;
    await expect(invoke("apply_bulk_rule", { rule: looped } as never)).rejects.toThrow(
      new CommandFailure(null, "the arguments of apply_bulk_rule cannot be written as JSON"),
    );
    expect(posted).toEqual([]);
  });
});

describe("events", () => {
  it("reach every listener until it unsubscribes; JSON text payloads are parsed", async () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stop_first = await listen("scan-progress", (p) => first.push(p));
    const stop_second = await listen("scan-progress", (p) => second.push(p));
    (globalThis as unknown as { __quendry_event(n: unknown, p: unknown): void }).__quendry_event("scan-progress", {
      phase: "scan",
    });
    emit_event("scan-progress", '{"phase":"compare"}');
    stop_first();
    emit_event("scan-progress", { phase: "late" });
    emit_event("scan-complete", { groups: 1 });
    stop_second();
    expect(first).toEqual([{ phase: "scan" }, { phase: "compare" }]);
    expect(second).toEqual([{ phase: "scan" }, { phase: "compare" }, { phase: "late" }]);
  });

  it("a throwing listener does not keep the event from the others", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const heard: unknown[] = [];
    const stop_a = await listen("scan-failed", () => {
      throw new Error("boom");
    });
    const stop_b = await listen("scan-failed", (p) => heard.push(p));
    emit_event("scan-failed", { message: "x" });
    stop_a();
    stop_b();
    expect(heard).toEqual([{ message: "x" }]);
  });
});

// Checked by `tsc --noEmit` only: each marked call must fail to compile against the command map.
export function typed_calls_refuse_mistakes(): void {
  // @ts-expect-error a command the native side does not have
  void invoke("no_such_command");
  // @ts-expect-error an argument under a name the command does not read
  void invoke("group_detail", { group_id: 4 });
  // @ts-expect-error a command's arguments left out
  void invoke("group_detail");
  // @ts-expect-error an argument of the wrong type
  void invoke("set_member_mark", { groupId: 1, itemId: 2, mark: "Remove" });
  // @ts-expect-error arguments for a command that takes none
  void invoke("app_version", { verbose: true });
  void invoke("app_version").then((reply) => {
    // @ts-expect-error a reply field the record does not have
    void reply.versoin;
  });
}
