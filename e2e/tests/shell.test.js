// The desktop program's shell through WebKitWebDriver: bridge, page policy, image schemes and
// the end of a session.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { imageSizes, invoke, screenshot, startApp } from "../harness.js";
import { PAGE, waitForText } from "../page_actions.js";

describe("desktop shell", () => {
  let app;
  before(async () => {
    app = await startApp({ label: "shell" });
    await app.browser.url(PAGE);
  });
  after(async () => {
    if (app) await app.end().catch(() => {});
  });

  it("answers app_version through the bridge", async () => {
    const reply = await invoke(app.browser, "app_version", {});
    assert.deepEqual(reply, { t: "ok", v: { version: "0.5.6", identifier: "dev.brevalith.app" } });
    await screenshot(app.browser, "shell-start");
  });

  it("states the measurement switch in the page at load, so the interface needs no answer to show", async () => {
    const stated = await app.browser.execute(() => window.__quendry_measurement);
    assert.equal(stated, false);
    await waitForText(app.browser, "Choose a library");
  });

  it("rejects a name that is no command with the shell's text", async () => {
    for (const name of ["App_version", "app_version ", ""]) {
      const reply = await invoke(app.browser, name, {});
      assert.deepEqual(reply, { t: "err", e: `command ${name} not found` });
    }
  });

  it("takes a call only as a POST of {cmd, args} to the bridge's path, and refuses anything else with an envelope", async () => {
    const answers = await app.browser.executeAsync((done) => {
      const ask = (init) =>
        fetch("/bridge", init).then(
          async (r) => ({ status: r.status, body: JSON.parse(await r.text()) }),
          (e) => ({ failed: String(e) }),
        );
      Promise.all([
        ask({ method: "GET" }),
        ask({ method: "POST", body: "{nope" }),
        ask({ method: "POST", body: JSON.stringify({ args: {} }) }),
        ask({ method: "POST", body: JSON.stringify({ cmd: "app_version" }) }),
      ]).then(done);
    });
    assert.deepEqual(answers, [
      { status: 405, body: { t: "err", e: "the bridge takes a call only as a POST" } },
      { status: 400, body: { t: "err", e: "a bridge message is an object {cmd, args}" } },
      { status: 400, body: { t: "err", e: 'a bridge message names its command in "cmd"' } },
      { status: 200, body: { t: "ok", v: { version: "0.5.6", identifier: "dev.brevalith.app" } } },
    ]);
  });

  it("blocks inline script and eval under the page's policy", async () => {
    const result = await app.browser.execute(() => {
      const script = document.createElement("script");
      script.textContent = "window.__injected = 1;";
      document.head.appendChild(script);
      let evaluated = "blocked";
      try {
        evaluated = String(eval("1 + 1"));
      } catch (e) {
        evaluated = e.name;
      }
      return { injected: window.__injected ?? null, evaluated };
    });
    assert.deepEqual(result, { injected: null, evaluated: "EvalError" });
  });

  it("keeps the page: other schemes are not navigated to, no new windows", async () => {
    const before = await app.browser.getUrl();
    for (const target of ["file:///etc/passwd", "https://example.invalid/"]) {
      await app.browser.execute((t) => {
        window.location.href = t;
      }, target);
      assert.equal(await app.browser.getUrl(), before);
      assert.equal((await invoke(app.browser, "app_version", {})).t, "ok");
    }
    assert.equal(await app.browser.execute(() => window.open("app://localhost/index.html") === null), true);
    assert.equal((await app.browser.getWindowHandles()).length, 1);
  });

  it("serves placeholders on the image schemes, the id text kept as data", async () => {
    const sizes = await imageSizes(app.browser, [
      "thumb://localhost/a&b",
      "thumb://localhost/42?e=1",
      "thumb://localhost/it's",
      "preview://localhost/7",
      "preview://localhost/",
    ]);
    assert.deepEqual(sizes, [
      [256, 256],
      [256, 256],
      [256, 256],
      [640, 480],
      [640, 480],
    ]);
  });

  it("ends the program with 0 when the session ends", async () => {
    const code = await app.end();
    app = null;
    assert.equal(code, 0);
  });
});
