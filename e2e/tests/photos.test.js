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
  pollUntil,
  recordEvents,
  screenshot,
  settleInPage,
  startApp,
  waitForScanEnd,
} from "../harness.js";
import { PAGE, waitForText } from "../page_actions.js";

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
    await app.browser.url(PAGE);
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
    await settleInPage(app.browser, "the three pictures decoded", () =>
      Promise.all(
        ["thumb://localhost/1?e=1", "thumb://localhost/99?e=1", "preview://localhost/1?e=1"].map((src) => {
          const img = document.createElement("img");
          img.style.cssText = "height:256px;margin:4px";
          img.src = src;
          document.body.appendChild(img);
          return img.decode().catch(() => undefined);
        }),
      ),
    );
    await screenshot(app.browser, "photos-after-scan");
  });

  it("the review shows the photo's 512 × 384 thumbnail and its 2048 × 1536 preview full size", async () => {
    const browser = app.browser;
    // The page loaded again shows the review the command layer holds: the scan above.
    await browser.url(PAGE);
    await waitForText(browser, "1 duplicate group", 120_000);
    await browser.execute(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "j", bubbles: true })));
    const natural = (selector) =>
      browser.execute((selector) => {
        const img = document.querySelector(selector);
        return img && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : null;
      }, selector);
    const loaded = (selector, what) => pollUntil(() => natural(selector), { what, until: (size) => size !== null, timeout: 60_000 });
    assert.deepEqual(await loaded(".member-picture img", "the member's thumbnail"), [512, 384]);
    assert.deepEqual(await loaded(".contact-row .thumb img", "the list's thumbnail"), [512, 384]);
    await browser.execute(() => document.querySelector(".member-picture").click());
    assert.deepEqual(await loaded(".compare-stage img", "the full-size preview"), [2048, 1536]);
    assert.equal(await browser.execute(() => document.querySelectorAll(".compare-cell").length), 1);
    await screenshot(browser, "review-photo-full-size");
    await browser.execute(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Fit").click());
    await screenshot(browser, "review-photo-full-size-fit");
  });
});
