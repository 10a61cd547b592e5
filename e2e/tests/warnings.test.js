// Every warning shows where the person looks, in the real program: the folders a scan could not
// read on a laptop-height window, a library on a read-only volume from the plan screen's first
// line, and a refused library beside what was used to pick it, in the window and with the focus.
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { freshFolders, invoke, makePairsLibrary, pollUntil, screenshot, windowSize } from "../harness.js";
import { emptyTrash, fileRecord, removalPlan, runKilledAt } from "../killed_runs.js";
import { openApps } from "../open_apps.js";
import { bodyText, clickWhenShown, hasButton, openPastedPath, verifyAllIdentical, waitForElement, waitForText } from "../page_actions.js";

const { open, close } = openApps();
const root = process.getuid?.() === 0;

/** The first element matching `selector`: its box, the window's size, and whether it is drawn and
 * on top where it stands. */
function placed(browser, selector) {
  return browser.execute((selector) => {
    const element = document.querySelector(selector);
    if (!element) return null;
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const drawn = element.getClientRects().length > 0 && style.visibility !== "hidden" && box.height > 0;
    const hit = document.elementFromPoint(box.left + Math.min(box.width, 40) / 2, box.top + box.height / 2);
    return {
      top: box.top,
      bottom: box.bottom,
      left: box.left,
      right: box.right,
      width: window.innerWidth,
      height: window.innerHeight,
      drawn,
      on_top: hit !== null && element.contains(hit),
      focused: element.contains(document.activeElement),
      text: element.innerText,
    };
  }, selector);
}

function assertInWindow(seen, what) {
  assert.ok(seen, `${what} is not on the page`);
  assert.ok(seen.drawn, `${what} is not drawn: ${JSON.stringify(seen)}`);
  assert.ok(seen.on_top, `${what} is covered: ${JSON.stringify(seen)}`);
  assert.ok(seen.top >= 0 && seen.bottom <= seen.height + 0.5, `${what} is outside the ${seen.height}-px window: ${JSON.stringify(seen)}`);
  assert.ok(seen.left >= 0 && seen.right <= seen.width + 0.5, `${what} is outside the ${seen.width}-px window: ${JSON.stringify(seen)}`);
}

// Root reads every folder: the program then runs without the capabilities that let it.
const UNPRIVILEGED = root ? ["setpriv", "--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search"] : [];

describe("a folder the scan could not read", () => {
  it("is warned of at 1366 × 720, where the notes hide, and its path shows without a gap", async () => {
    const folders = freshFolders("unreadable");
    const library = makePairsLibrary(folders);
    const sealed = path.join(library, "Photos", "sealed box");
    mkdirSync(sealed, { recursive: true });
    copyFileSync(path.join(library, "sea.webp"), path.join(sealed, "sea.webp"));
    chmodSync(sealed, 0);
    try {
      const app = await open("unreadable", { folders, wrap: UNPRIVILEGED });
      const { browser } = app;
      await windowSize(browser, 1366, 720);
      await openPastedPath(browser, library);
      await waitForText(browser, "2 duplicate groups", 120_000);
      await waitForElement(browser, ".unreadable-warning summary");
      const warning = await placed(browser, ".unreadable-warning summary");
      assertInWindow(warning, "the unreadable-folder warning");
      assert.match(warning.text.trim(), /^1 folder could not be read — its photos were not scanned\s*Show the folders$/);
      // The review's notes do hide at this height; the warning is not among them.
      assert.equal(await browser.execute(() => getComputedStyle(document.querySelector(".review-notes")).display), "none");

      await browser.execute(() => document.querySelector(".unreadable-warning summary").click());
      await waitForText(browser, "Hide the folders");
      const parts = await browser.execute(() => {
        const shown = document.querySelector(".unreadable-folders .path-cut");
        const folder = shown.querySelector(".path-folder").getBoundingClientRect();
        const name = shown.querySelector(".path-name").getBoundingClientRect();
        return { text: shown.textContent, title: shown.title, gap: name.left - folder.right };
      });
      assert.equal(parts.title, sealed);
      assert.equal(parts.text, sealed);
      assert.ok(Math.abs(parts.gap) < 0.5, `the folder part and the name stand ${parts.gap} px apart`);
      assertInWindow(await placed(browser, ".unreadable-folders li"), "the folder's path");
      await screenshot(browser, "warnings-unreadable-1366x720");

      await windowSize(browser, 1280, 840);
      assertInWindow(await placed(browser, ".unreadable-warning summary"), "the warning at 1280 × 840");
      await screenshot(browser, "warnings-unreadable-1280x840");
      await windowSize(browser, 1400, 1000);
      assertInWindow(await placed(browser, ".unreadable-warning summary"), "the warning at 1400 × 1000");
      await screenshot(browser, "warnings-unreadable-1400x1000");
      await close(app);
    } finally {
      chmodSync(sealed, 0o755);
    }
  });
});

// A disk of its own for the program (a small ext4 image), mounted in a mount namespace of the
// driver's: the photos are copied onto it, its trash folder is made, and it is remounted
// read-only. Arguments: the mount point and the folder whose photos go on it, then the command.
const READ_ONLY_VOLUME = String.raw`
vol=$1 photos=$2; shift 2
uid=$(id -u)
truncate -s 64M "$vol.img" && mkfs.ext4 -q -F -m 0 "$vol.img" &&
mount -o loop "$vol.img" "$vol" && chmod 755 "$vol" &&
cp -a "$photos" "$vol/photos" &&
mkdir -p "$vol/.Trash-$uid/files" "$vol/.Trash-$uid/info" &&
chmod 700 "$vol/.Trash-$uid" &&
mount -o remount,ro "$vol" &&
exec "$@"
`;

describe("a library on a read-only volume", () => {
  it(
    "its plan screen says so before anything is built, offers the copy and never the execution",
    { skip: root ? false : "needs root to mount a disk image and remount it read-only" },
    async () => {
      const folders = freshFolders("read-only");
      const staged = makePairsLibrary(folders);
      const volume = path.join(folders.HOME, "card");
      mkdirSync(volume);
      const destination = path.join(folders.HOME, "copies");
      mkdirSync(destination);
      const wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", READ_ONLY_VOLUME, "sh", volume, staged];
      const app = await open("read-only", { folders, wrap, env: { QUENDRY_AUTOMATION_FOLDER: destination } });
      const { browser } = app;
      const library = path.join(volume, "photos");
      await windowSize(browser, 1366, 720);
      await openPastedPath(browser, library);
      await waitForText(browser, "2 duplicate groups", 120_000);
      await verifyAllIdentical(browser);
      await clickWhenShown(browser, "Plan preview");

      // Said first, before a plan is built.
      await waitForElement(browser, ".no-trash-notice");
      const notice = await placed(browser, ".no-trash-notice");
      assertInWindow(notice, "the notice");
      assert.match(notice.text, new RegExp(`^Nothing on this volume can go to the Trash: ${volume} is mounted read-only`));
      assert.match(notice.text, /remount the volume writable/);
      await screenshot(browser, "warnings-read-only-plan-opened");

      await clickWhenShown(browser, "Build plan preview");
      await waitForText(browser, "plan digest:", 60_000);
      const text = await bodyText(browser);
      assert.ok(!text.includes("to the OS Trash (recoverable)"), text);
      assert.ok(!text.includes("move the listed files to the Trash"), text);
      assert.match(text, /2 file\(s\), [\d.]+ [KM]B — to be copied to a folder; nothing on this volume can go to the Trash/);
      await screenshot(browser, "warnings-read-only-plan-built");

      await browser.execute(() => document.querySelector(".acknowledge input").click());
      await clickWhenShown(browser, "Confirm this plan");
      await pollUntil(() => hasButton(browser, "Copy to a folder…"), { what: 'an enabled "Copy to a folder…"' });
      assert.equal(await hasButton(browser, "Execute confirmed plan"), false);
      await screenshot(browser, "warnings-read-only-plan-confirmed");
      await windowSize(browser, 1280, 840);
      await screenshot(browser, "warnings-read-only-plan-confirmed-1280x840");
      await browser.execute(() => document.querySelector(".app-main").scrollTo(0, 0));
      await screenshot(browser, "warnings-read-only-plan-top-1280x840");
      await clickWhenShown(browser, "Copy to a folder…");
      await waitForText(browser, "Copied to a folder", 120_000);
      await waitForText(browser, "2 copied");
      const copies = readdirSync(destination, { recursive: true }).filter((f) => f.endsWith(".webp"));
      assert.equal(copies.length, 2, copies.join(", "));
      await screenshot(browser, "warnings-read-only-copied");

      // The native gate still refuses an execution asked for over the page's head.
      const preview = await invoke(browser, "plan_preview_subset", {});
      assert.equal(preview.t, "ok");
      assert.equal((await invoke(browser, "confirm_plan", { planDigest: preview.v.digest })).t, "ok");
      const refused = await invoke(browser, "execute_plan", { planDigest: preview.v.digest });
      assert.equal(refused.t, "err", JSON.stringify(refused));
      assert.match(JSON.stringify(refused.e), /read-only/);
      await close(app);
    },
  );
});

/** A library whose journal holds a photo the disk cannot account for: a run killed once the copy
 * was in the trash and before that was recorded, and then the trash emptied. */
function unresolvedLibrary(folders) {
  const library = makePairsLibrary(folders);
  const plan = removalPlan("run-refused", [[fileRecord(library, "sea.webp"), fileRecord(library, "sea copy.webp")]]);
  runKilledAt(folders, library, plan, "after_os_trash_before_record");
  emptyTrash(folders);
  return library;
}

describe("a library whose scan is refused", () => {
  it("shows the refusal beside the path field and the library row, in the window, with the focus", async () => {
    const folders = freshFolders("refused");
    const library = unresolvedLibrary(folders);
    const app = await open("refused", { folders });
    const { browser } = app;
    await windowSize(browser, 1280, 840);
    await openPastedPath(browser, library);
    await waitForElement(browser, ".paste-form .pick-refusal");
    const pasted = await placed(browser, ".pick-refusal");
    assertInWindow(pasted, "the refusal of the pasted path");
    assert.ok(pasted.focused, "the refusal has the focus");
    assert.match(pasted.text, /^RecoveryRequired: .*sea copy\.webp.* until then no new scan of this library starts/s);
    await screenshot(browser, "warnings-refused-pasted-1280x840");

    // The refusal's own button (the banner above has one as well).
    assert.equal(await browser.execute(() => document.querySelector(".pick-refusal button")?.textContent ?? null), "View recovery report");
    await browser.execute(() => document.querySelector(".pick-refusal button").click());
    await waitForText(browser, "Files still unresolved");
    await screenshot(browser, "warnings-refused-recovery");
    await clickWhenShown(browser, "Back");
    await waitForText(browser, "Choose a library");
    // Back to the picker as it was: the refusal beside the path field, the focus on its button.
    const back = await placed(browser, ".pick-refusal button");
    assertInWindow(back, "the refusal's button after Back");
    assert.ok(back.focused, `the button that opened the report has the focus: ${JSON.stringify(back)}`);
    assert.match((await placed(browser, ".paste-form .pick-refusal")).text, /^RecoveryRequired: /);
    await screenshot(browser, "warnings-refused-back-1280x840");

    // The library is remembered now: picked from its row, the refusal shows under the row.
    await windowSize(browser, 1366, 720);
    await clickWhenShown(browser, library);
    await waitForElement(browser, ".library-list .pick-refusal");
    const row = await placed(browser, ".library-list .pick-refusal");
    assertInWindow(row, "the refusal under the library row");
    assert.ok(row.focused, "the refusal under the row has the focus");
    await screenshot(browser, "warnings-refused-row-1366x720");
    await close(app);
  });
});
