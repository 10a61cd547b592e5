// Screens a person can read, in the real program: long paths on the plan and run screens, focus
// mode on a group of 11 at two window sizes, the dialogs' keyboard focus, the list styles' headers
// and the series view, in the default and the Dark/Compact looks. Screenshots go to the artifacts.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { makeBurst } from "../exif.js";
import { freshFolders, makePhoto, pollUntil, screenshot } from "../harness.js";
import { openApps } from "../open_apps.js";
import { choose, click, clickWhenShown, hasButton, openPastedPath, scanDemoLibrary, verifyAllIdentical, waitForElement, waitForText } from "../page_actions.js";

const { open, close } = openApps();

/** The default look and the Dark/Compact one. */
const LOOKS = [
  ["light", "comfortable"],
  ["dark", "compact"],
];

/** A folder path of about `length` characters below `root`, in folders of readable names. */
function longFolder(root, length) {
  let folder = root;
  let i = 0;
  while (folder.length < length) folder = path.join(folder, `holiday photos ${2010 + (i++ % 10)} family`);
  return folder;
}

async function setLook(browser, theme, density) {
  await choose(browser, "Theme", theme);
  await choose(browser, "Density", density);
  await browser.waitUntil(
    () => browser.execute((d) => document.documentElement.dataset.density === d, density),
    { timeout: 5_000, interval: 50, timeoutMsg: "the density did not change" },
  );
}

/** Every element matching `selector` whose text is cut (wider or taller than its box), as text. */
function cutTexts(browser, selector) {
  return browser.execute(
    (selector) =>
      [...document.querySelectorAll(selector)]
        .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)
        .map((e) => e.textContent),
    selector,
  );
}

/** The elements matching `selector` that reach past the window's right or bottom edge. */
function outsideWindow(browser, selector) {
  return browser.execute(
    (selector) =>
      [...document.querySelectorAll(selector)]
        .filter((e) => {
          const box = e.getBoundingClientRect();
          return box.right > window.innerWidth + 1 || box.left < -1;
        })
        .map((e) => e.textContent),
    selector,
  );
}

/** Pairs of elements matching `selector` whose boxes overlap. */
function overlaps(browser, selector) {
  return browser.execute((selector) => {
    const boxes = [...document.querySelectorAll(selector)].map((e) => e.getBoundingClientRect());
    const found = [];
    boxes.forEach((a, i) =>
      boxes.slice(i + 1).forEach((b, j) => {
        if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) found.push([i, i + 1 + j]);
      }),
    );
    return found;
  }, selector);
}

/** Presses Tab `times` times; answers whether the focus stayed inside the element each time. */
async function tabStaysInside(browser, selector, times) {
  for (let i = 0; i < times; i += 1) {
    await browser.keys(["Tab"]);
    const inside = await browser.execute((s) => document.querySelector(s)?.contains(document.activeElement) === true, selector);
    if (!inside) return false;
  }
  return true;
}

/**
 * Opens a dialog from the keyboard (Enter on its opener), checks that the focus moved in and that
 * Tab keeps it inside, takes the screenshot, closes it with Escape and checks that the focus is
 * back on the opener.
 */
async function dialogRound(browser, { opener, dialog, focused, shot }) {
  const selector = `[aria-label="${dialog}"]`;
  await browser.execute((text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text).focus(), opener);
  await browser.keys(["Enter"]);
  await waitForElement(browser, selector);
  await focusOn(browser, focused, `the focus on "${focused}" inside the ${dialog} dialog`);
  assert.ok(await tabStaysInside(browser, selector, 5));
  await screenshot(browser, shot);
  await browser.keys(["Escape"]);
  await waitForElement(browser, selector, { gone: true });
  await focusOn(browser, opener, `the focus back on "${opener}"`);
}

// The focus moves after the element shows or goes: wait for it rather than read it once.
const focusOn = (browser, label, what) => pollUntil(() => activeLabel(browser), { what, until: (seen) => seen === label });

const activeLabel = (browser) =>
  browser.execute(() => document.activeElement?.textContent?.trim() || document.activeElement?.getAttribute("aria-label"));

describe("long paths on the plan and run screens", () => {
  it("a 200-character path shows whole, file name included, in plan and run rows", async () => {
    const folders = freshFolders("long-plan");
    const library = path.join(folders.HOME, "library");
    const deep = longFolder(library, 200 - "IMG_2041 copy.webp".length);
    mkdirSync(deep, { recursive: true });
    const photo = path.join(folders.HOME, "sea.webp");
    makePhoto(photo, 11);
    copyFileSync(photo, path.join(deep, "IMG_2041.webp"));
    copyFileSync(photo, path.join(deep, "IMG_2041 copy.webp"));
    const app = await open("long-plan", { folders });
    const { browser } = app;
    await openPastedPath(browser, library);
    await waitForText(browser, "1 duplicate group", 120_000);
    await verifyAllIdentical(browser);
    // The Removals tab keeps the folders below the library and the file name whole, wrapping them
    // in a row that grows: the file name is in sight, and the whole path is the cell's title.
    await clickWhenShown(browser, "Removals", 120_000);
    await waitForElement(browser, ".removals .list-row .path-apart");
    const nameShown = await browser.execute(() =>
      [...document.querySelectorAll(".removals .list-row .path-apart")].every((shown) => {
        const box = shown.getBoundingClientRect();
        const name = shown.querySelector(".path-name").getBoundingClientRect();
        return (
          name.width > 0 && name.left >= box.left - 1 && name.right <= box.right + 1 && name.bottom <= box.bottom + 1 && shown.title.endsWith(".webp")
        );
      }),
    );
    assert.ok(nameShown, "a file name in the Removals tab is cut");
    await screenshot(browser, "removals-long-path");
    await click(browser, "Plan preview");
    await clickWhenShown(browser, "Build plan preview");
    await waitForText(browser, "never permanently deleted");
    const planRows = '[aria-label="Plan groups"] .virtual-row';
    assert.deepEqual(await cutTexts(browser, `${planRows}, ${planRows} > *`), []);
    const texts = await browser.execute((s) => [...document.querySelectorAll(s)].map((e) => e.innerText), planRows);
    assert.ok(texts.some((t) => t.includes(path.join(deep, "IMG_2041 copy.webp")) || t.includes(path.join(deep, "IMG_2041.webp"))), texts.join("\n"));
    await screenshot(browser, "plan-long-path");

    // The export viewer over the confirmed plan: the focus is inside it and Tab never reaches the
    // buttons behind; Escape closes it and the focus is back on the button that opened it.
    await browser.execute(() => document.querySelector(".acknowledge input").click());
    await clickWhenShown(browser, "Confirm this plan");
    await browser.waitUntil(() => hasButton(browser, "Execute confirmed plan"), { timeout: 30_000, interval: 50 });
    await dialogRound(browser, { opener: "CSV", dialog: "Exported report", focused: "Copy to clipboard", shot: "dialog-export-focus" });

    await click(browser, "Execute confirmed plan");
    await waitForText(browser, "Run report", 60_000);
    const runRows = '[aria-label="Run items"] .virtual-row';
    assert.deepEqual(await cutTexts(browser, `${runRows}, ${runRows} > *`), []);
    const runText = await browser.execute((s) => document.querySelector(s).innerText, runRows);
    assert.match(runText, /IMG_2041( copy)?\.webp/);
    await screenshot(browser, "run-long-path");
    await setLook(browser, "dark", "compact");
    assert.deepEqual(await cutTexts(browser, `${runRows}, ${runRows} > *`), []);
    await screenshot(browser, "run-long-path-dark-compact");
    await close(app);
  });
});

describe("focus mode on a group of 11", () => {
  for (const [width, height] of [
    [1400, 1000],
    [1024, 768],
  ]) {
    it(`at ${width} × ${height}: every member's path readable, nothing past the edge`, async () => {
      const folders = freshFolders(`focus-${width}`);
      const library = path.join(folders.HOME, "library");
      const photo = path.join(folders.HOME, "hill.webp");
      makePhoto(photo, 29);
      for (let i = 0; i < 11; i += 1) {
        const folder = longFolder(path.join(library, `camera ${i + 1}`), 120);
        mkdirSync(folder, { recursive: true });
        copyFileSync(photo, path.join(folder, `IMG_30${String(i).padStart(2, "0")}.webp`));
      }
      const app = await open(`focus-${width}`, { folders });
      const { browser } = app;
      await browser.setWindowSize(width, height);
      await openPastedPath(browser, library);
      await waitForText(browser, "1 duplicate group", 120_000);
      for (const [theme, density] of LOOKS) {
        await setLook(browser, theme, density);
        await browser.keys(["f"]);
        await waitForElement(browser, ".focus-mode .focus-other");
        await browser.waitUntil(() => browser.execute(() => document.querySelectorAll(".focus-mode .path").length === 11), {
          timeout: 10_000,
          interval: 50,
        });
        // The focus is inside focus mode and Tab keeps it there.
        assert.ok(await browser.execute(() => document.querySelector(".focus-mode").contains(document.activeElement)));
        await screenshot(browser, `focus-11-${width}x${height}-${theme}-${density}`);
        assert.ok(await tabStaysInside(browser, ".focus-mode", 4));
        assert.deepEqual(await cutTexts(browser, ".focus-mode .path"), []);
        assert.deepEqual(await overlaps(browser, ".focus-mode .path"), []);
        assert.deepEqual(await outsideWindow(browser, ".focus-mode .focus-other, .focus-mode .focus-keeper"), []);
        await browser.keys(["Escape"]);
        await waitForElement(browser, ".focus-mode", { gone: true });
      }
      await close(app);
    });
  }
});

describe("list styles and dialogs on the demo library", () => {
  it("headers readable over every list style, one tier word per row, and Help's focus", async () => {
    const app = await open("lists");
    const { browser } = app;
    await scanDemoLibrary(browser);
    for (const [theme, density] of LOOKS) {
      await setLook(browser, theme, density);
      for (const [mode, name] of [
        ["Contact sheet", "contact"],
        ["Light table", "lighttable"],
        ["Ledger", "ledger"],
      ]) {
        await click(browser, mode);
        await waitForElement(browser, ".list-row, .card-tile");
        await browser.waitUntil(() => browser.execute(() => document.querySelector(".row-loading") === null), { timeout: 10_000, interval: 50 });
        if (name !== "ledger") {
          assert.deepEqual(await cutTexts(browser, ".sort-header .sort-cell"), []);
          assert.deepEqual(await outsideWindow(browser, ".sort-header .sort-cell"), []);
        } else {
          const doubled = await browser.execute(() =>
            [...document.querySelectorAll(".c-tier")].filter((c) => /\b(\w+) \1\b/.test(c.innerText.replace(/\s+/g, " "))).length,
          );
          assert.equal(doubled, 0);
        }
        await screenshot(browser, `list-${name}-${theme}-${density}`);
      }
    }
    // Help: the focus moves in, Tab stays inside, Escape closes and gives the focus back.
    await dialogRound(browser, { opener: "Help", dialog: "Help", focused: "Close", shot: "dialog-help-focus" });
    // Escape in an empty search box hands the keys back to the list: j opens a group.
    await click(browser, "Contact sheet");
    await browser.execute(() => document.querySelector("input[type=search]").focus());
    await browser.keys(["Escape"]);
    assert.ok(await browser.execute(() => document.activeElement.classList.contains("list-scroll")));
    await browser.keys(["j"]);
    await waitForElement(browser, ".list-row.selected");
    await close(app);
  });
});

describe("series view", () => {
  it("the view tabs show their labels and every frame its file name", async () => {
    const folders = freshFolders("series-look");
    const library = makeBurst(folders);
    const app = await open("series-look", { folders });
    const { browser } = app;
    // A short window: the series view is taller than the room under the tabs.
    await browser.setWindowSize(1024, 560);
    await openPastedPath(browser, library);
    await waitForText(browser, "1 duplicate group", 120_000);
    for (const [theme, density] of LOOKS) {
      await setLook(browser, theme, density);
      await click(browser, "Series");
      await waitForText(browser, "1 series · frames grouped by capture time");
      await choose(browser, "window", "10000000000");
      await browser.waitUntil(() => browser.execute(() => document.querySelectorAll(".series-frame").length === 4), { timeout: 10_000, interval: 50 });
      const tabs = await browser.execute(() =>
        [...document.querySelectorAll(".view-tabs .tab")].map((t) => [t.innerText.trim(), t.getBoundingClientRect().height]),
      );
      for (const [label, height] of tabs) {
        assert.ok(label.length > 0 && height >= 20, `tab "${label}" is ${height} px high`);
      }
      const names = await browser.execute(() => [...document.querySelectorAll(".series-frame .path-name")].map((n) => n.innerText).sort());
      assert.deepEqual(names, ["IMG_0001.webp", "IMG_0002.webp", "IMG_0003.webp", "IMG_0004.webp"]);
      assert.deepEqual(await cutTexts(browser, ".series-frame .path-name"), []);
      await screenshot(browser, `series-${theme}-${density}`);
      await click(browser, "Contact sheet");
    }
    await close(app);
  });
});
