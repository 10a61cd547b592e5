// The command layer through the bridge in the real program: argument and state refusals, and a
// demo scan heard through the page's event function.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { imageSizes, invoke, recordEvents, screenshot, startApp, waitForScanEnd } from "../harness.js";
import { PAGE } from "../page_actions.js";

describe("commands through the bridge", () => {
  let app;
  before(async () => {
    app = await startApp({ label: "commands" });
    await app.browser.url(PAGE);
  });
  after(async () => {
    if (app) assert.equal(await app.end(), 0);
  });

  it("refuses a bad argument with plain text and a missing review with the error object", async () => {
    const text = await invoke(app.browser, "group_detail", { groupId: "1" });
    assert.equal(text.t, "err");
    assert.equal(typeof text.e, "string");
    assert.match(text.e, /group_detail/);
    assert.match(text.e, /groupId/);
    const missing = await invoke(app.browser, "group_detail", { groupId: 1 });
    assert.deepEqual(missing, {
      t: "err",
      e: { kind: "NoActiveReview", message: "no review model: run a scan first" },
    });
  });

  it("hears a demo scan's events in order, then reads its first window as bytes", async () => {
    await recordEvents(app.browser);
    const selected = await invoke(app.browser, "select_library", { root: "mock://Photos" });
    assert.equal(selected.t, "ok", JSON.stringify(selected));
    assert.deepEqual(await invoke(app.browser, "start_scan", {}), { t: "ok", v: null });
    const events = await waitForScanEnd(app.browser);
    const progress = events.filter((e) => e.name === "scan-progress");
    assert.equal(progress.length, 26);
    assert.deepEqual(progress[0].payload, { phase: "scan", scanned: 0, total: 125000 });
    const last = events[events.length - 1];
    assert.equal(last.name, "scan-complete");
    assert.equal(last.payload.groups, 50000);
    assert.equal(events.indexOf(last), 26, "scan-complete comes after every progress event");

    const window0 = await invoke(app.browser, "group_window", { start: 0, count: 100 });
    assert.equal(window0.t, "bin");
    const bytes = Buffer.from(window0.b64, "base64");
    assert.deepEqual([...bytes.subarray(0, 6)], [0x57, 0x47, 0x56, 0x42, 0x03, 0x00]);

    // The demo has no photo files: its pictures are the placeholders.
    const sizes = await imageSizes(app.browser, ["preview://localhost/1?e=1", "thumb://localhost/1?e=1"]);
    assert.deepEqual(sizes, [
      [640, 480],
      [256, 256],
    ]);
    await screenshot(app.browser, "commands-after-demo-scan");
  });
});
