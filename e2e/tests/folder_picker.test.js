// "shell:open_folder" under automation: QUENDRY_AUTOMATION_FOLDER answers the picker unseen.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { invoke, startApp } from "../harness.js";
import { PAGE } from "../page_actions.js";

describe("folder picker under automation", () => {
  const cases = [
    { setting: "/srv/photos library", reply: { t: "ok", v: "/srv/photos library" } },
    { setting: "cancel", reply: { t: "ok", v: null } },
    { setting: "fail", reply: { t: "err", e: "the folder picker failed" } },
  ];
  for (const c of cases) {
    it(`answers ${JSON.stringify(c.setting)}`, async () => {
      const app = await startApp({ label: "picker", env: { QUENDRY_AUTOMATION_FOLDER: c.setting } });
      try {
        await app.browser.url(PAGE);
        assert.deepEqual(await invoke(app.browser, "shell:open_folder", { directory: true }), c.reply);
      } finally {
        assert.equal(await app.end(), 0);
      }
    });
  }
});
