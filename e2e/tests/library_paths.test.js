// Library paths in the real program. Folders a scan cannot use: the picker says what is wrong with
// each in the scan's own words, and none of them joins the remembered libraries; a folder that
// scans does. A backslash in a file name: the review's folders are cut at '/' only. A damaged
// list of remembered libraries, or a folder in its place, is kept aside, and the picker says once
// where.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { freshFolders, makePhoto, pollUntil, screenshot, windowSize } from "../harness.js";
import { openApps } from "../open_apps.js";
import { PAGE, click, openPastedPath, waitForText } from "../page_actions.js";

const errorLine = (browser) => browser.execute(() => document.querySelector(".error-line")?.textContent ?? null);
const sectionTitles = (browser) => browser.execute(() => [...document.querySelectorAll(".section-title")].map((h) => h.textContent));
const rememberedRows = (browser) =>
  browser.execute(() => [...document.querySelectorAll(".library-row .library-root")].map((row) => row.textContent));

describe("library roots", () => {
  const { open, close } = openApps();

  it("refuses a missing path, a file and an unreadable folder, and remembers only a folder that scans", async () => {
    const folders = freshFolders("roots");
    const missing = path.join(folders.HOME, "gone");
    const file = path.join(folders.HOME, "photo.jpg");
    writeFileSync(file, "not a folder");
    // A link to itself: even root cannot read it.
    const loop = path.join(folders.HOME, "loop");
    symlinkSync(loop, loop);
    const library = path.join(folders.HOME, "library");
    mkdirSync(library);

    const app = await open("roots", { folders });
    const cases = [
      [missing, `ScanFailed: the library folder ${missing} does not exist`],
      [file, `ScanFailed: the library folder ${file} is a file, not a folder`],
      [loop, `ScanFailed: the library folder ${loop} cannot be read: Too many levels of symbolic links (os error 40)`],
    ];
    for (const [root, text] of cases) {
      await openPastedPath(app.browser, root);
      await pollUntil(() => errorLine(app.browser), { what: `the refusal of ${root}`, until: (line) => line === text });
    }
    await screenshot(app.browser, "roots-refused");

    // Read again from the program: the refused paths were never remembered.
    await app.browser.url(PAGE);
    await waitForText(app.browser, "mock://Pictures/Mock Library");
    assert.deepEqual(await rememberedRows(app.browser), ["mock://Photos", "mock://Pictures/Mock Library"]);
    assert.deepEqual(await sectionTitles(app.browser), ["Demo libraries"]);

    await openPastedPath(app.browser, library);
    await waitForText(app.browser, "no comparable files were found in this folder");
    await click(app.browser, "Change");
    await pollUntil(() => sectionTitles(app.browser), {
      what: "the remembered libraries",
      until: (titles) => titles.includes("Remembered libraries"),
    });
    assert.deepEqual(await rememberedRows(app.browser), [library, "mock://Photos", "mock://Pictures/Mock Library"]);
    await screenshot(app.browser, "roots-remembered");
    await close(app);
  });

  it("asks for the full path of a typed ~, file:// or relative path, and remembers a folder typed with a trailing slash once", async () => {
    const folders = freshFolders("typed");
    const library = path.join(folders.HOME, "Pictures", "lib");
    mkdirSync(library, { recursive: true });
    const app = await open("typed", { folders });
    await windowSize(app.browser, 1366, 720);
    // Each exists, but nothing is expanded: the picker says so before any scan would call it missing.
    // (A path taken would clear the line at the press, before any answer.)
    for (const typed of ["~/Pictures/lib", `file://${library}`, "Pictures/lib"]) {
      await openPastedPath(app.browser, typed);
      await pollUntil(() => errorLine(app.browser), {
        what: `the answer to ${typed}`,
        until: (line) => line === "Type the full path of the folder, beginning with /",
      });
    }
    await screenshot(app.browser, "picker-full-path-needed");

    // The folder typed with its '/' and then without: one remembered library.
    await openPastedPath(app.browser, `${library}/`);
    await waitForText(app.browser, "no comparable files were found in this folder");
    await click(app.browser, "Change");
    await openPastedPath(app.browser, library);
    await waitForText(app.browser, "no comparable files were found in this folder");
    await click(app.browser, "Change");
    await pollUntil(() => sectionTitles(app.browser), {
      what: "the remembered libraries",
      until: (titles) => titles.includes("Remembered libraries"),
    });
    assert.deepEqual(await rememberedRows(app.browser), [library, "mock://Photos", "mock://Pictures/Mock Library"]);
    await close(app);
  });

  it("lists a file named a\\b.webp under its own folder, not under a folder a", async () => {
    const folders = freshFolders("backslash");
    const library = path.join(folders.HOME, "lib");
    mkdirSync(path.join(library, "a"), { recursive: true });
    const photo = path.join(folders.HOME, "photo.webp");
    makePhoto(photo, 7);
    copyFileSync(photo, path.join(library, "a", "x.webp"));
    copyFileSync(photo, path.join(library, "a\\b.webp"));

    const app = await open("backslash", { folders });
    await openPastedPath(app.browser, library);
    await waitForText(app.browser, "1 duplicate group", 120_000);
    const options = await pollUntil(
      () =>
        app.browser.execute(() =>
          [...document.querySelectorAll('select[aria-label="Folder"] option')]
            .slice(1)
            .map((o) => ({ path: o.title, text: o.textContent })),
        ),
      { what: "the folder rollup", until: (rows) => rows.length > 0 },
    );
    // One file in each folder: "lib" and "lib/a", not both files under "lib/a". An option shows the
    // folder shortened and holds its whole path as its title.
    assert.deepEqual(options.map((o) => o.path).sort(), [library, path.join(library, "a")]);
    assert.equal(new Set(options.map((o) => o.text.replace(/^.* \(/, ""))).size, 1, options.map((o) => o.text).join(" | "));
    await screenshot(app.browser, "backslash-folders");
    await close(app);
  });

  it("keeps a damaged list of remembered libraries aside, says once where, and starts a new one", async () => {
    const folders = freshFolders("damaged-list");
    const settings = path.join(folders.XDG_DATA_HOME, "dev.brevalith.app");
    mkdirSync(settings, { recursive: true });
    const file = path.join(settings, "remembered-libraries.json");
    // Cut short while it was written, with a long root in it.
    const damaged = '[\n  {\n    "root": "/home/ann/Pictures/Urlaub am Gardasee, Juli 2023 — alle Kameras/Fr';
    writeFileSync(file, damaged);
    const library = path.join(folders.HOME, "library");
    mkdirSync(library);

    // The page the program loaded itself: a second load would find the word already given.
    const app = await open("damaged-list", { folders, navigate: false });
    await windowSize(app.browser, 1366, 720);
    const note = await pollUntil(() => app.browser.execute(() => document.querySelector(".remembered-notice")?.textContent ?? null), {
      what: "the picker's word on the damaged list",
    });
    const kept = readdirSync(settings).filter((name) => name.startsWith("remembered-libraries.json.unreadable-"));
    assert.equal(kept.length, 1, readdirSync(settings).join(", "));
    assert.equal(readFileSync(path.join(settings, kept[0]), "utf8"), damaged);
    assert.equal(
      note,
      `Quendry couldn't read its list of remembered libraries: the file that holds it is damaged. The old file was kept as ${path.join(settings, kept[0])}, and the list starts empty.`,
    );
    assert.deepEqual(await rememberedRows(app.browser), []);
    await screenshot(app.browser, "picker-damaged-list-1366x720");

    await openPastedPath(app.browser, library);
    await waitForText(app.browser, "no comparable files were found in this folder");
    await click(app.browser, "Change");
    await pollUntil(() => sectionTitles(app.browser), { what: "the remembered libraries", until: (titles) => titles.includes("Remembered libraries") });
    assert.deepEqual(await rememberedRows(app.browser), [library]);
    assert.equal(await app.browser.execute(() => document.querySelector(".remembered-notice")), null);
    // The new list is a file of its own; the old one is as it was.
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")).map((entry) => entry.root), [library]);
    assert.equal(readFileSync(path.join(settings, kept[0]), "utf8"), damaged);
    await close(app);
  });

  it("keeps a folder in the list's place aside with what it holds, says why, and starts a new one", async () => {
    const folders = freshFolders("folder-list");
    const settings = path.join(folders.XDG_DATA_HOME, "dev.brevalith.app");
    const file = path.join(settings, "remembered-libraries.json");
    // Not a list that is missing: whatever is in the folder stays the person's.
    mkdirSync(file, { recursive: true });
    writeFileSync(path.join(file, "notes.txt"), "kept");
    const library = path.join(folders.HOME, "library");
    mkdirSync(library);

    const app = await open("folder-list", { folders, navigate: false });
    await windowSize(app.browser, 1366, 720);
    const note = await pollUntil(() => app.browser.execute(() => document.querySelector(".remembered-notice")?.textContent ?? null), {
      what: "the picker's word on the list it could not read",
    });
    const kept = readdirSync(settings).filter((name) => name.startsWith("remembered-libraries.json.unreadable-"));
    assert.equal(kept.length, 1, readdirSync(settings).join(", "));
    assert.equal(readFileSync(path.join(settings, kept[0], "notes.txt"), "utf8"), "kept");
    assert.equal(
      note,
      `Quendry couldn't read its list of remembered libraries: ${file} could not be read (Is a directory (os error 21)). It was kept as ${path.join(settings, kept[0])}, and the list starts empty.`,
    );
    // Not the two demo libraries of a first start.
    assert.deepEqual(await rememberedRows(app.browser), []);
    await screenshot(app.browser, "picker-folder-list-1366x720");

    await openPastedPath(app.browser, library);
    await waitForText(app.browser, "no comparable files were found in this folder");
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")).map((entry) => entry.root), [library]);
    assert.equal(readFileSync(path.join(settings, kept[0], "notes.txt"), "utf8"), "kept");
    await close(app);
  });
});
