// A real library in the real program: a scan of two copies of a 4000 x 3000 photo, then its
// thumbnail and preview through the image schemes, rendered by the cache.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  freshFolders,
  imageSizes,
  invoke,
  makePhoto,
  recordEvents,
  screenshot,
  startApp,
  waitForScanEnd,
} from "../harness.js";

describe("photos of a real library", () => {
  let app;
  let library;
  before(async () => {
    const folders = freshFolders("photos");
    library = path.join(folders.HOME, "library");
    mkdirSync(library);
    makePhoto(path.join(folders.HOME, "photo.webp"));
    copyFileSync(path.join(folders.HOME, "photo.webp"), path.join(library, "a.webp"));
    copyFileSync(path.join(folders.HOME, "photo.webp"), path.join(library, "b.webp"));
    app = await startApp({ label: "photos", folders });
    await app.browser.url("app://localhost/index.html");
  });
  after(async () => {
    if (app) assert.equal(await app.end(), 0);
  });

  it("scans the library and serves its thumbnail and preview", async () => {
    await recordEvents(app.browser);
    assert.equal((await invoke(app.browser, "select_library", { root: library })).t, "ok");
    assert.deepEqual(await invoke(app.browser, "start_scan", {}), { t: "ok", v: null });
    const events = await waitForScanEnd(app.browser);
    const last = events[events.length - 1];
    assert.equal(last.name, "scan-complete", JSON.stringify(last));
    assert.equal(last.payload.groups, 1, JSON.stringify(last.payload));
    const sizes = await imageSizes(app.browser, [
      "thumb://localhost/1?e=1",
      "preview://localhost/1?e=1",
      "thumb://localhost/2?e=1",
      "thumb://localhost/99?e=1",
    ]);
    assert.deepEqual(sizes, [
      [512, 384],
      [2048, 1536],
      [512, 384],
      [256, 256],
    ]);
    // What a person would see of them: the thumbnail, a placeholder, and the preview.
    await app.browser.executeAsync((done) => {
      const sources = ["thumb://localhost/1?e=1", "thumb://localhost/99?e=1", "preview://localhost/1?e=1"];
      let pending = sources.length;
      for (const src of sources) {
        const img = document.createElement("img");
        img.style.cssText = "height:256px;margin:4px";
        img.src = src;
        document.body.appendChild(img);
        img.decode().finally(() => --pending || requestAnimationFrame(() => done()));
      }
    });
    await screenshot(app.browser, "photos-after-scan");
  });
});
