// The programs a test file starts, each opened at the page. Any that a test did not close itself
// (it failed half-way) is ended after the file's or the block's tests, so none is left behind.
import assert from "node:assert/strict";
import { after } from "node:test";
import { startApp } from "./harness.js";
import { PAGE } from "./page_actions.js";

/** Call at the top of a test file or inside a describe block. */
export function openApps() {
  const running = [];
  after(async () => {
    for (const app of running) await app.end().catch(() => {});
  });
  return {
    /** Starts the program with startApp's options and opens the page; with `navigate: false`
     * the page stays the one the program loaded itself (loaded once, not twice). */
    async open(label, { navigate = true, ...options } = {}) {
      const app = await startApp({ label, ...options });
      running.push(app);
      if (navigate) await app.browser.url(PAGE);
      return app;
    },
    /** Ends the program and checks that it exited cleanly. */
    async close(app) {
      running.splice(running.indexOf(app), 1);
      assert.equal(await app.end(), 0);
    },
  };
}
