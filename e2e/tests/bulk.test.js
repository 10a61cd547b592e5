// The Rules and Folders bars on the demo library and the series view on a generated burst, in the
// real program, inside the review screen.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { makeBurst } from "../exif.js";
import { freshFolders, invoke, pollUntil, screenshot, settleInPage, windowSize } from "../harness.js";
import { openApps } from "../open_apps.js";
import {
  choose,
  click,
  clickWhenShown,
  commandCounts,
  countCommands,
  openPastedPath,
  scanDemoLibrary,
  type,
  waitForCount,
  waitForText,
  waitForTextGone,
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
  it("Rules: the dry run overlay, then Apply changes the decision summary", async () => {
    const app = await demoReview("rules");
    await clickWhenShown(app.browser, "Rules");
    await choose(app.browser, "Add a keep preference", "Largest");
    await click(app.browser, "Preview");
    await waitForText(app.browser, "Rule preview — Largest");
    await waitForText(app.browser, "scope: All groups · dry run — nothing has been marked yet");
    await screenshot(app.browser, "rule-preview");
    const before = (await invoke(app.browser, "decision_summary", {})).v;
    await click(app.browser, "Apply these marks");
    await waitForTextGone(app.browser, "Rule preview — Largest");
    const later = (await invoke(app.browser, "decision_summary", {})).v;
    assert.notDeepEqual(later, before);
    await close(app);
  });

  it("Rules: a preview for the verified groups only counts the groups outside its scope, and its note says those keep their rule marks", async () => {
    const app = await demoReview("rules-scope");
    await windowSize(app.browser, 1366, 720);
    await clickWhenShown(app.browser, "Rules");
    await choose(app.browser, "Add a keep preference", "Largest");
    await choose(app.browser, "Rule scope", "VerifiedOnly");
    await click(app.browser, "Preview");
    await waitForText(app.browser, "scope: Verified only · dry run — nothing has been marked yet");
    const shown = await app.browser.execute(() => {
      const overlay = document.querySelector('[aria-label="Rule preview"]');
      return {
        lines: [...overlay.querySelectorAll("li")].map((li) => li.textContent),
        note: overlay.querySelector(".rule-preview-note").textContent,
      };
    });
    const outside = shown.lines.find((line) => line.endsWith("skipped — outside the scope"));
    assert.ok(outside && !outside.startsWith("0 "), `groups outside the scope counted: ${shown.lines}`);
    assert.match(shown.note, /^Applying resets previous rule marks in the groups it decides and re-decides them; a group it skips \(outside its scope, or any other skip counted above\) keeps its rule marks\./);
    await screenshot(app.browser, "rule-preview-verified-only-1366x720");
    await close(app);
  });

  it("Folders: add, the duplicate, remove, and Preferred reordering one call at a time", async () => {
    const app = await demoReview("folders");
    await clickWhenShown(app.browser, "Folders");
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
    await pollUntil(() => commandCounts(app.browser), {
      what: "list_folder_roles after the reorder",
      until: (counts) => (counts.list_folder_roles ?? 0) > 0,
    });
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
  it("one series: collapse, make lead, and a window change answered with the list", async () => {
    const folders = freshFolders("series");
    const library = makeBurst(folders);
    const app = await open("series", { folders });
    const { browser } = app;
    await openPastedPath(browser, library);
    await waitForText(browser, "1 duplicate group", 120_000);
    await clickWhenShown(browser, "Series");
    await waitForText(browser, "1 series · frames grouped by capture time");
    // Frames 0 to 3 s apart: a 10 s window holds all four.
    await choose(browser, "window", "10000000000");
    await waitForCount(browser, ".series-frame", 4);
    await click(browser, "Collapse");
    await waitForText(browser, "Show all 4");
    await waitForText(browser, "3 more frames hidden");
    await click(browser, "Show all 4");
    await waitForCount(browser, ".series-frame", 4);
    assert.equal(await leadIndex(browser), 0);
    await browser.execute(() => document.querySelectorAll(".series-picture")[2].click());
    await pollUntil(() => leadIndex(browser), { what: "the Lead tag on the third frame", until: (at) => at === 2 });
    await countCommands(browser);
    await choose(browser, "window", "3000000000");
    await pollUntil(() => commandCounts(browser), {
      what: "one set_series_params call",
      until: (counts) => (counts.set_series_params ?? 0) === 1,
    });
    await pollUntil(() => browser.execute(() => document.querySelector('select[aria-label="window"]').value), {
      what: "the 3 s window chosen",
      until: (value) => value === "3000000000",
    });
    await waitForText(browser, "series · frames grouped by capture time");
    await pollUntil(
      () =>
        browser.execute(() => ({
          thumbs: document.querySelectorAll(".series-thumb").length,
          frames: document.querySelectorAll(".series-frame").length,
        })),
      { what: "a thumbnail in every frame", until: (seen) => seen.frames > 0 && seen.thumbs === seen.frames, timeout: 60_000 },
    );
    // The pictures decoded before the screenshot (which waits for them to be painted).
    await settleInPage(browser, "the frames' pictures decoded", () =>
      Promise.all([...document.querySelectorAll(".series-thumb")].map((p) => p.decode().catch(() => undefined))),
    );
    await screenshot(browser, "series-view");
    await close(app);
  });
});
