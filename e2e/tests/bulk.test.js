// The Rules and Folders bars and the series view in the real program on the demo library. They
// live inside the review screen: while the review screen of a build mounts no Rules toggle or
// Series mode, these tests skip and say so.
import assert from "node:assert/strict";
import { after, describe, it } from "node:test";
import { invoke, screenshot, startApp } from "../harness.js";
import {
  PAGE,
  bodyText,
  choose,
  click,
  clickWhenShown,
  commandCounts,
  countCommands,
  hasButton,
  type,
  waitForText,
} from "../page_actions.js";

const running = [];
after(async () => {
  for (const app of running) await app.end().catch(() => {});
});

async function demoReview(label) {
  const app = await startApp({ label });
  running.push(app);
  await app.browser.url(PAGE);
  await clickWhenShown(app.browser, "mock://Photos");
  await waitForText(app.browser, "50,000 duplicate groups", 60_000);
  return app;
}

async function close(app) {
  running.splice(running.indexOf(app), 1);
  assert.equal(await app.end(), 0);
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

describe("series view on the demo library", () => {
  it("lists series, collapses one, moves the lead and changes the window", async (t) => {
    const app = await demoReview("series");
    if (!(await hasButton(app.browser, "Series"))) {
      t.skip("the review screen in this build has no Series view mode");
      await close(app);
      return;
    }
    await click(app.browser, "Series");
    await app.browser.waitUntil(async () => / series · frames grouped by capture time/.test(await bodyText(app.browser)), {
      timeout: 30_000,
    });
    if ((await app.browser.$$(".series-section")).length === 0) {
      t.skip("the demo library forms no series");
      await close(app);
      return;
    }
    const frames = await app.browser.execute(() => document.querySelector(".series-section").querySelectorAll(".series-frame").length);
    await click(app.browser, "Collapse");
    await waitForText(app.browser, `Show all ${frames}`);
    await click(app.browser, `Show all ${frames}`);
    await app.browser.waitUntil(() => app.browser.execute(() => document.querySelectorAll(".series-section")[0].querySelectorAll(".series-frame").length > 1));
    const leadBefore = await app.browser.execute(() => [...document.querySelectorAll(".series-section")[0].querySelectorAll(".series-frame")].findIndex((f) => f.classList.contains("lead")));
    await app.browser.execute(() => {
      const pictures = [...document.querySelectorAll(".series-section")[0].querySelectorAll(".series-picture")];
      pictures.find((p) => !p.disabled).click();
    });
    await app.browser.waitUntil(
      async () =>
        (await app.browser.execute(() => [...document.querySelectorAll(".series-section")[0].querySelectorAll(".series-frame")].findIndex((f) => f.classList.contains("lead")))) !== leadBefore,
      { timeout: 10_000, timeoutMsg: "the Lead tag did not move" },
    );
    await countCommands(app.browser);
    await choose(app.browser, "window", "3000000000");
    await app.browser.waitUntil(async () => ((await commandCounts(app.browser)).set_series_params ?? 0) === 1, { timeout: 10_000 });
    await screenshot(app.browser, "series-view");
    await close(app);
  });
});
