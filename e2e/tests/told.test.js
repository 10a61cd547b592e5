// What a person is told matches what the program does, in the real program: "Verify all
// identical" on a group that is not all one identical class, the plan that moves copies marked by
// hand from it, focus mode keeping its pictures over a mark, file names with leading spaces and a
// line break shown as they are, where the keyboard focus goes after confirming the plan and
// after closing the export viewer, and a dismissal that could not be saved.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { describe, it } from "node:test";
import { freshFolders, makePhoto, pollUntil, screenshot } from "../harness.js";
import { openApps } from "../open_apps.js";
import { clickWhenShown, hasButton, openPastedPath, scanDemoLibrary, waitForElement, waitForText } from "../page_actions.js";

const { open, close } = openApps();

const KEPT = "sea.webp";
// Byte-identical to the kept photo, with a line break in its name.
const NEWLINE = "sea\nnight.webp";
// The same picture encoded again: it looks identical and its bytes differ. Two leading spaces.
const EXPORT = "  sea  export.webp";

/** One group of three identical copies and one export of the same picture. */
function makeLibrary(folders) {
  const library = path.join(folders.HOME, "library");
  mkdirSync(library);
  const photo = path.join(folders.HOME, "sea.webp");
  makePhoto(photo, 11);
  copyFileSync(photo, path.join(library, KEPT));
  copyFileSync(photo, path.join(library, "sea copy.webp"));
  copyFileSync(photo, path.join(library, NEWLINE));
  execFileSync("cwebp", ["-quiet", "-q", "95", `${photo}.ppm`, "-o", path.join(library, EXPORT)]);
  return library;
}

const toastText = (browser) => browser.execute(() => document.querySelector(".toast")?.textContent ?? null);

/** Presses the mark button of the inspector's tile showing `file`. */
function mark(browser, library, file, label) {
  return browser.execute(
    (shown, label) => {
      const tile = [...document.querySelectorAll(".member-tile")].find((t) => t.querySelector(".member-path")?.textContent === shown);
      const button = tile && [...tile.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
      if (!button || button.disabled) return false;
      button.click();
      return true;
    },
    path.join(library, file),
    label,
  );
}

const activeText = (browser) => browser.execute(() => document.activeElement?.textContent?.trim() ?? null);

describe("a group of identical-looking photos that is not all identical", () => {
  it("is counted as checked, not verified; its hand-marked copies are planned under a tier that says so", async () => {
    const folders = freshFolders("told");
    const library = makeLibrary(folders);
    const app = await open("told", { folders });
    const { browser } = app;
    await openPastedPath(browser, library);
    await waitForText(browser, "1 duplicate group", 120_000);

    await clickWhenShown(browser, "Verify all identical");
    const toast = await pollUntil(() => toastText(browser), {
      what: "the toast of Verify all identical",
      until: (text) => text?.includes("checked byte for byte") ?? false,
      timeout: 120_000,
    });
    assert.match(toast, /^1 group checked byte for byte, 0 found identical — 1 file not verified; the group not all identical stays similar/);
    // A second press finds the group checked already, and says so.
    await clickWhenShown(browser, "Verify all identical");
    const again = await pollUntil(() => toastText(browser), {
      what: "the toast of a second Verify all identical",
      until: (text) => text?.startsWith("Nothing was left to check") ?? false,
      timeout: 120_000,
    });
    assert.equal(again, "Nothing was left to check: the group that looks identical was checked byte for byte already");
    await clickWhenShown(browser, "Verified");
    await waitForText(browser, "0 duplicate groups (filtered from 1)");
    await clickWhenShown(browser, "All");
    await waitForText(browser, "1 duplicate group");

    // Focus mode: marking the suggested keeper re-reads the group, and every picture stays the
    // element it was, decoded, instead of being made and decoded again.
    await browser.keys(["f"]);
    const decoded = () => browser.execute(() => document.querySelectorAll(".focus-mode .thumb[data-decoded] img").length);
    await pollUntil(decoded, { what: "four decoded pictures in focus mode", until: (n) => n === 4, timeout: 60_000 });
    await browser.execute(() => document.querySelectorAll(".focus-mode .thumb img").forEach((img) => (img.dataset.before = "1")));
    await browser.keys(["1"]);
    await waitForElement(browser, ".focus-mode .focus-keeper [title='Marked as the keeper']");
    const kept = await browser.execute(() => [...document.querySelectorAll(".focus-mode .thumb img")].map((img) => img.dataset.before ?? null));
    assert.deepEqual(kept, ["1", "1", "1", "1"]);
    await browser.keys(["1"]);
    await waitForElement(browser, ".focus-mode .focus-keeper [title='Marked as the keeper']", { gone: true });
    await browser.keys(["Escape"]);
    await waitForElement(browser, ".focus-mode", { gone: true });

    // The names as they are, spaces and line break included, in the inspector.
    await browser.keys(["j"]);
    await waitForElement(browser, ".member-tile .member-path");
    const shown = await browser.execute(() => [...document.querySelectorAll(".member-tile .member-path")].map((e) => e.innerText));
    for (const file of [EXPORT, NEWLINE]) assert.ok(shown.includes(path.join(library, file)), `${JSON.stringify(file)} in ${JSON.stringify(shown)}`);

    for (const [file, label] of [
      [KEPT, "Keep"],
      [EXPORT, "Remove"],
      [NEWLINE, "Remove"],
    ]) {
      await pollUntil(() => mark(browser, library, file, label), { what: `${label} on ${JSON.stringify(file)}` });
      await waitForElement(browser, `.member-tile [title='${label === "Keep" ? "Marked as the keeper" : "Marked for removal"}']`);
    }
    await pollUntil(() => browser.execute(() => document.querySelectorAll(".member-tile [title='Marked for removal']").length), {
      what: "two removals marked",
      until: (n) => n === 2,
    });
    await screenshot(browser, "told-inspector-names");

    await clickWhenShown(browser, "Plan preview");
    await clickWhenShown(browser, "Build plan preview");
    await waitForText(browser, "never permanently deleted", 60_000);
    const rows = await browser.execute(() => [...document.querySelectorAll('[aria-label="Plan groups"] .virtual-row')].map((e) => e.innerText));
    assert.ok(
      rows.some((row) => row.startsWith("similar (checked byte for byte, not all identical; you or a rule marked the removals) — keeps")),
      rows.join("\n"),
    );
    for (const file of [EXPORT, NEWLINE]) {
      assert.ok(rows.some((row) => row.startsWith(`${path.join(library, file)} (`)), `${JSON.stringify(file)} in ${JSON.stringify(rows)}`);
    }
    await screenshot(browser, "told-plan-similar");

    // Confirming by a click gives the focus to the execute button, the control used next.
    await browser.execute(() => document.querySelector(".acknowledge input").click());
    const confirm = await browser.$("button=Confirm this plan");
    await confirm.click();
    await pollUntil(() => hasButton(browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
    await pollUntil(() => activeText(browser), { what: "the focus on the execute button", until: (text) => text === "Execute confirmed plan" });

    // The export viewer opened by a click and closed with Escape gives the focus back to its button.
    const csv = await browser.$("button=CSV");
    await csv.click();
    await waitForElement(browser, '[aria-label="Exported report"]');
    await browser.keys(["Escape"]);
    await waitForElement(browser, '[aria-label="Exported report"]', { gone: true });
    await pollUntil(() => activeText(browser), { what: 'the focus back on "CSV"', until: (text) => text === "CSV" });
    await close(app);
  });
});

describe("a dismissal that could not be saved", () => {
  it("says so on its row, over the list while another group is open, and in the Dismissed list", async () => {
    const folders = freshFolders("unsaved-dismissal");
    // A file where the dismissals folder should be: every save fails, whoever runs the program.
    const settings = path.join(folders.XDG_DATA_HOME, "dev.brevalith.app");
    mkdirSync(settings, { recursive: true });
    writeFileSync(path.join(settings, "dismissals"), "a file where the folder should be");
    const app = await open("unsaved-dismissal", { folders });
    const { browser } = app;
    await scanDemoLibrary(browser);
    const heading = () => browser.execute(() => document.querySelector(".review-heading")?.textContent ?? null);
    const before = await heading();
    await clickWhenShown(browser, "Ledger");
    await pollUntil(
      () =>
        browser.execute(() => {
          const row = document.querySelector(".ledger-row .c-group");
          row?.closest(".ledger-row").click();
          return document.querySelector(".inspector h2")?.textContent ?? null;
        }),
      { what: "a group open in the inspector" },
    );
    const group = (await browser.execute(() => document.querySelector(".inspector h2").textContent)).replace("Group ", "");
    await clickWhenShown(browser, "Not a duplicate (d)");
    const note = await pollUntil(() => browser.execute(() => document.querySelector(".unsaved-dismissals")?.textContent ?? null), {
      what: "the note over the list",
    });
    assert.match(note, new RegExp(`^The dismissal of group ${group} could not be saved \\(.+\\); it holds only until the next scan or until Quendry closes\\.$`));
    // The heading counts the view computed again: one group fewer. The view's answer comes after
    // the summaries that show the note.
    await pollUntil(heading, { what: "the heading counting the view again", until: (now) => now !== before });
    // Another group open: the note stays.
    await browser.execute(() => document.querySelector(".ledger-row .c-group")?.closest(".ledger-row").click());
    await waitForElement(browser, ".inspector h2");
    assert.equal(await browser.execute(() => document.querySelector(".unsaved-dismissals")?.textContent ?? null), note);
    await clickWhenShown(browser, "Dismissed (1)");
    const badge = await pollUntil(
      () => browser.execute(() => document.querySelector(".ledger-row .badge-unsaved")?.getAttribute("title") ?? null),
      { what: "the unsaved badge on the dismissed row" },
    );
    assert.match(badge, /^Your dismissal could not be saved \(.+\); it holds only until the next scan or until Quendry closes$/);
    await screenshot(browser, "unsaved-dismissal-row");
    await close(app);
  });
});
