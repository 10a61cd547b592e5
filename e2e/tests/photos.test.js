// A real library in the real program: a scan of two copies of a 4000 x 3000 photo, then its
// thumbnail and preview through the image schemes, rendered by the cache.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  freshFolders,
  imageSizes,
  invoke,
  recordEvents,
  screenshot,
  startApp,
  waitForScanEnd,
} from "../harness.js";

// A 4000 x 3000 picture of coloured blocks (a picture with detail, as photos have), written as
// PPM and encoded by cwebp.
function makePhoto(file) {
  const width = 4000,
    height = 3000;
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const pixels = Buffer.alloc(width * height * 3);
  let seed = 12345;
  const blocks = [];
  for (let i = 0; i < 40 * 30; i++) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    blocks.push([seed & 0xff, (seed >>> 8) & 0xff, (seed >>> 16) & 0xff]);
  }
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const colour = blocks[Math.floor(y / 100) * 40 + Math.floor(x / 100)];
      const at = (y * width + x) * 3;
      pixels[at] = colour[0];
      pixels[at + 1] = colour[1];
      pixels[at + 2] = colour[2];
    }
  }
  const ppm = `${file}.ppm`;
  writeFileSync(ppm, Buffer.concat([header, pixels]));
  execFileSync("cwebp", ["-quiet", "-q", "80", ppm, "-o", file]);
}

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
    await screenshot(app.browser, "photos-after-scan");
  });
});
