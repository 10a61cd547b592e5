// The Rules and Folders bars on the demo library and the series view on a generated burst, in the
// real program. They live inside the review screen: while the review screen of a build mounts no
// Rules toggle or Series mode, these tests skip and say so.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { makeBurst } from "../exif.js";
import { freshFolders, invoke, screenshot } from "../harness.js";
import { openApps } from "../open_apps.js";
import {
  bodyText,
  choose,
  click,
  commandCounts,
  countCommands,
  hasButton,
  openPastedPath,
  scanDemoLibrary,
  type,
  waitForText,
} from "../page_actions.js";

const { open, close } = openApps();

async function demoReview(label) {
  const app = await open(label);
  await scanDemoLibrary(app.browser);
  return app;
}

async function addRole(browser, folder, role) {
  await type(browser, 'input[aria-label="Folder path"]', folder);
  await choose(browser, "Folder role", role);
  await click(browser, "Add");
}

describe("bars on the demo library", () => {
  it("Rules: the dry run overlay, then Apply changes the decision summary", async (t) => {
    const app = await demoReview("rules");
    if (!(await hasButton(app.browser, "Rules"))) {
      t.skip("the review screen in this build has no Rules toggle");
      await close(app);
      return;
    }
    await click(app.browser, "Rules");
    await choose(app.browser, "Add a keep preference", "Largest");
    await click(app.browser, "Preview");
    await waitForText(app.browser, "Rule preview — Largest");
    await waitForText(app.browser, "scope: All groups · dry run — nothing has been marked yet");
    await screenshot(app.browser, "rule-preview");
    const before = (await invoke(app.browser, "decision_summary", {})).v;
    await click(app.browser, "Apply these marks");
    await app.browser.waitUntil(async () => !(await bodyText(app.browser)).includes("Rule preview — Largest"), { timeout: 30_000 });
    const later = (await invoke(app.browser, "decision_summary", {})).v;
    assert.notDeepEqual(later, before);
    await close(app);
  });

  it("Folders: add, the duplicate, remove, and Preferred reordering one call at a time", async (t) => {
    const app = await demoReview("folders");
    if (!(await hasButton(app.browser, "Folders"))) {
      t.skip("the review screen in this build has no Folders toggle");
      await close(app);
      return;
    }
    await click(app.browser, "Folders");
    await addRole(app.browser, "/mock-library/2016", "Protected");
    await waitForText(app.browser, "Folder role added: /mock-library/2016 → Protected");
    await addRole(app.browser, "/mock-library/2016", "Protected");
    await waitForText(app.browser, "RoleDuplicate: ");
    await click(app.browser, "Remove this folder role — its protection/preference stops applying");
    await waitForText(app.browser, "Folder role removed — its protection/preference no longer applies");

    for (const year of ["2016", "2017", "2018"]) {
      await addRole(app.browser, `/mock-library/${year}`, "Preferred");
      await waitForText(app.browser, `Folder role added: /mock-library/${year} → Preferred`);
    }
    await waitForText(app.browser, "preferred · #2");
    await countCommands(app.browser);
    await click(app.browser, "Less preferred (higher rank)");
    await app.browser.waitUntil(async () => ((await commandCounts(app.browser)).list_folder_roles ?? 0) > 0, { timeout: 30_000 });
    assert.equal((await commandCounts(app.browser)).set_preferred_rank, 2);
    await screenshot(app.browser, "folders-bar");
    await close(app);
  });
});

const leadIndex = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll(".series-section")[0].querySelectorAll(".series-frame")].findIndex((f) =>
      f.querySelector(".series-lead-tag"),
    ),
  );

describe("series view on a generated burst", () => {
  it("one series: collapse, make lead, and a window change answered with the list", async (t) => {
    const folders = freshFolders("series");
    const library = makeBurst(folders);
    const app = await open("series", { folders });
    const { browser } = app;
    await openPastedPath(browser, library);
    await waitForText(browser, "1 duplicate group", 120_000);
    if (!(await hasButton(browser, "Series"))) {
      t.skip("the review screen in this build has no Series view mode");
      await close(app);
      return;
    }
    await click(browser, "Series");
    await waitForText(browser, "1 series · frames grouped by capture time");
    // Frames 0 to 3 s apart: a 10 s window holds all four.
    await choose(browser, "window", "10000000000");
    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll(".series-frame").length === 4), {
      timeout: 10_000,
      timeoutMsg: "the 10 s window did not show four frames",
    });
    await click(browser, "Collapse");
    await waitForText(browser, "Show all 4");
    await waitForText(browser, "3 more frames hidden");
    await click(browser, "Show all 4");
    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll(".series-frame").length === 4));
    assert.equal(await leadIndex(browser), 0);
    await browser.execute(() => document.querySelectorAll(".series-picture")[2].click());
    await browser.waitUntil(async () => (await leadIndex(browser)) === 2, { timeout: 10_000, timeoutMsg: "the Lead tag did not move" });
    await countCommands(browser);
    await choose(browser, "window", "3000000000");
    await browser.waitUntil(async () => ((await commandCounts(browser)).set_series_params ?? 0) === 1, { timeout: 10_000 });
    await browser.waitUntil(async () => (await browser.execute(() => document.querySelector('select[aria-label="window"]').value)) === "3000000000");
    await waitForText(browser, "series · frames grouped by capture time");
    await browser.waitUntil(
      () => browser.execute(() => document.querySelectorAll(".series-thumb").length === document.querySelectorAll(".series-frame").length),
      { timeout: 60_000, timeoutMsg: "the frames' thumbnails did not show" },
    );
    // The pictures decoded and painted before the screenshot.
    await browser.executeAsync((done) => {
      const pictures = [...document.querySelectorAll(".series-thumb")];
      Promise.all(pictures.map((p) => p.decode().catch(() => undefined))).then(() =>
        requestAnimationFrame(() => requestAnimationFrame(() => done())),
      );
    });
    await screenshot(browser, "series-view");
    await close(app);
  });
});
