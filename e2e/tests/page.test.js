// The page in the real program: the picker, a demo scan to the review, the discard question,
// About, display settings kept across a restart, and the trash self-check banner.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { freshFolders, invoke, pollUntil, privateDisplay, screenshot } from "../harness.js";
import { openApps } from "../open_apps.js";
import { bodyText, choose, click, clickWhenShown, messageBoxes, waitForText, watchForText } from "../page_actions.js";

// Waits until the page's theme is `theme`.
async function waitForTheme(browser, theme) {
  await pollUntil(() => browser.execute(() => document.documentElement.dataset.theme), {
    what: `the ${theme} theme`,
    until: (now) => now === theme,
  });
}

// From the review, goes back to the picker and picks a library: the page asks first, in a message
// box titled with the product's name. Answers the boxes of the program.
async function pickAnotherLibrary(browser, library, boxes) {
  await click(browser, "Change");
  await clickWhenShown(browser, library);
  assert.equal(await boxes.shown(), "Quendry Photo Cleaner");
}

describe("page", () => {
  const { open, close } = openApps();

  it("shows the picker, keeps dismissed cards and Dark across a restart, and reports the updater", async () => {
    const folders = freshFolders("page-start");
    let app = await open("page-start", { folders });
    await waitForText(app.browser, "Choose a library");
    await waitForText(app.browser, "mock://Pictures/Mock Library");
    const rows = await app.browser.execute(() =>
      [...document.querySelectorAll(".library-row")].map((row) => row.innerText.replace(/\s+/g, " ").trim()),
    );
    assert.deepEqual(rows, ["mock://Photos not opened yet", "mock://Pictures/Mock Library not opened yet"]);
    // No banner counts only once the trash check has answered.
    await pollUntil(() => app.browser.execute(() => document.querySelector(".banners")?.dataset.trashCheck ?? null), {
      what: "the trash check's answer",
      until: (state) => state === "done",
    });
    assert.equal(await app.browser.execute(() => document.querySelectorAll(".banner").length), 0);
    await screenshot(app.browser, "page-picker-light");

    await click(app.browser, "v0.5.6");
    const about = await pollUntil(() => app.browser.execute(() => document.querySelector("[role=dialog]")?.innerText ?? null), {
      what: "the About dialog with its version",
      until: (text) => /Version 0\.5\.6/.test(text ?? ""),
    });
    assert.match(about, /dev\.brevalith\.app/);
    await screenshot(app.browser, "page-about-light");
    await click(app.browser, "Close");

    await click(app.browser, "Dismiss");
    await choose(app.browser, "Theme", "dark");
    await waitForTheme(app.browser, "dark");
    await pollUntil(() => app.output(), {
      what: "the updater's check in the program's output",
      until: (output) => /\[updater\] check failed: updates are not configured in this build/.test(output),
    });
    await close(app);

    app = await open("page-start", { folders });
    await waitForText(app.browser, "Choose a library");
    await waitForTheme(app.browser, "dark");
    assert.ok(!(await bodyText(app.browser)).includes("How matching works"), "the intro cards stay dismissed");
    await screenshot(app.browser, "page-picker-dark");
    await click(app.browser, "v0.5.6");
    await screenshot(app.browser, "page-about-dark");
    await close(app);
  });

  it("scans a demo library to the review; Abort is refused meanwhile; the discard question guards the marks", async (t) => {
    // A display of the test's own: its message boxes are answered with keys.
    const display = await privateDisplay();
    t.after(() => display.stop());
    const app = await open("page-scan", { env: display.env });
    const boxes = await messageBoxes(display, app);
    // The demo scan lasts about three seconds: Abort is pressed inside the page the moment the
    // scan screen shows it, not after a round trip of the driver that a loaded machine can stretch
    // past the scan's end.
    await app.browser.execute(() => {
      const press = () => {
        const abort = [...document.querySelectorAll("button")].find(
          (b) => b.textContent.includes("Abort scan") && !b.disabled,
        );
        abort?.click();
        return abort !== undefined;
      };
      const watch = new MutationObserver(() => {
        if (press()) watch.disconnect();
      });
      watch.observe(document.body, { childList: true, subtree: true });
    });
    const abortRefused = await watchForText(app.browser, "Abort failed: ScanFailed: no scan in progress");
    await clickWhenShown(app.browser, "mock://Photos");
    await abortRefused();
    await screenshot(app.browser, "page-scan-light");
    await waitForText(app.browser, "50,000 duplicate groups");

    // The demo review comes with marks: going back and picking a library asks first.
    await pickAnotherLibrary(app.browser, "mock://Pictures/Mock Library", boxes);
    display.screenshot("page-discard-question");
    await boxes.answer("Escape");
    await waitForText(app.browser, "50,000 duplicate groups");
    const summary = await invoke(app.browser, "decision_summary", {});
    assert.ok(summary.v.groups_with_marks > 0, "declining keeps the native review");

    // The scans the answers start are seen whenever they show, however short.
    let scanning = await watchForText(app.browser, "Scanning library…");
    await pickAnotherLibrary(app.browser, "mock://Pictures/Mock Library", boxes);
    await boxes.answer("Return");
    await scanning();
    await waitForText(app.browser, "50,000 duplicate groups");
    await choose(app.browser, "Theme", "dark");
    scanning = await watchForText(app.browser, "Scanning library…");
    await pickAnotherLibrary(app.browser, "mock://Photos", boxes);
    await boxes.answer("Return");
    await scanning();
    await screenshot(app.browser, "page-scan-dark");
  });

  it("shows the trash banner when the self-check fails", async () => {
    const folders = freshFolders("page-trash");
    // A file where the home trash folder belongs: nothing can be moved there.
    mkdirSync(folders.XDG_DATA_HOME, { recursive: true });
    writeFileSync(path.join(folders.XDG_DATA_HOME, "Trash"), "not a folder");
    const app = await open("page-trash", { folders });
    await waitForText(app.browser, "Trash check failed");
    await screenshot(app.browser, "page-trash-light");
  });
});
