// The figures a person is shown, in the real program on a generated library: the note on the
// files that could not be read, the header's figures after a hand mark, and the plan screen's
// "Audit accounting" panel.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { freshFolders, makePairsLibrary, screenshot } from "../harness.js";
import { openApps } from "../open_apps.js";
import { bodyText, clickWhenShown, openPastedPath, press, verifyAllIdentical, waitForText } from "../page_actions.js";

const { open, close } = openApps();

// Two byte-identical pairs and two files named as photos that cannot be decoded.
function makeLibrary(folders) {
  const library = makePairsLibrary(folders);
  writeFileSync(path.join(library, "notes.jpg"), "these are notes, not a photo\n");
  writeFileSync(path.join(library, "cut.jpg"), Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10]));
  return library;
}

const headerStats = (browser) => browser.execute(() => document.querySelector(".header-stats")?.innerText ?? "");

describe("figures", () => {
  it("the unreadable files' note, the header after a hand mark and the plan's accounting", async () => {
    const folders = freshFolders("figures");
    const library = makeLibrary(folders);
    const app = await open("figures", { folders });
    const { browser } = app;
    await openPastedPath(browser, library);
    await waitForText(browser, "2 duplicate groups");
    await waitForText(browser, "2 files could not be read (undecodable or unstable during scan) — not in any group.");

    await browser.waitUntil(async () => (await headerStats(browser)).includes("needs verification"), {
      timeout: 20_000,
      interval: 50,
      timeoutMsg: "the header's figures did not show",
    });
    const before = await headerStats(browser);
    // Focus mode: the next unresolved group, Space marks its keeper and the copy, Escape leaves.
    await press(browser, "f");
    await waitForText(browser, "Space");
    await press(browser, " ");
    await browser.waitUntil(async () => (await headerStats(browser)) !== before, {
      timeout: 20_000,
      interval: 50,
      timeoutMsg: `the header still shows "${before}" after a hand mark`,
    });
    await press(browser, "Escape");
    await screenshot(browser, "figures-after-mark");

    await verifyAllIdentical(browser);
    await waitForText(browser, "checked byte for byte");
    await clickWhenShown(browser, "Plan preview");
    await clickWhenShown(browser, "Build plan preview");
    await waitForText(browser, "Audit accounting");
    const text = await bodyText(browser);
    assert.match(text, /\d+ reclaimable file\(s\)/);
    await screenshot(browser, "figures-accounting");
    await close(app);
  });
});
