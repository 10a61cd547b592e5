// A library on a btrfs subvolume mounted on its own (mount -o subvol=sv), in the real program at
// 1366 × 720: the mount's root is not the disk's top, so the Trash of GLib desktops does not list
// its trash folder, and the plan, the run's report, the recovery notice and the recovery report
// must name it, and say how to put a photo back from it with the mount as the top. A run killed
// after its photo went there and put back by hand is said to be found at its own name, never to
// have not moved. And once the library is reached only through a bind mount of its folder, the
// trash the run used lies beyond reach: the words name it, the folder at the subvolume's top.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, renameSync, rmSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { freshFolders, makePairsLibrary, pollUntil, screenshot, windowSize } from "../harness.js";
import { openApps } from "../open_apps.js";
import {
  bodyText,
  buildPlanPreview,
  click,
  clickWhenShown,
  confirmPlan,
  hasButton,
  openPastedPath,
  waitForElement,
  waitForText,
} from "../page_actions.js";

const { open, close } = openApps();

const canMountBtrfs =
  process.getuid?.() === 0 && ["/usr/sbin/mkfs.btrfs", "/sbin/mkfs.btrfs"].some((p) => existsSync(p)) && existsSync("/dev/loop-control");
const needsBtrfs = canMountBtrfs ? false : "needs root, loop devices and mkfs.btrfs to mount a btrfs image";

// In the program's own mount namespace: a btrfs image with a subvolume sv, the disk's top
// unmounted again and sv alone mounted at MOUNT (below a tmpfs over /media, as a desktop mounts a
// disk), the staged photos copied into MOUNT/photos; then, unless KEPT is "-", a run killed at
// POINT once its photo KEPT copy.webp went to the trash; then, unless BOUND is "-", MOUNT/photos
// bound at BOUND and MOUNT unmounted, so that the library is reached through that bind alone.
// Arguments: the image's path, the mount point, the staged photos, the node program, kill_run.js,
// KEPT, POINT, BOUND; then the command.
const SUBVOL_MOUNT = String.raw`
image=$1 mnt=$2 photos=$3 node=$4 killer=$5 kept=$6 point=$7 bound=$8; shift 8
truncate -s 128M "$image" && mkfs.btrfs -q -f "$image" && mkdir "$image.top" &&
mount -o loop "$image" "$image.top" && btrfs -q subvolume create "$image.top/sv" && umount "$image.top" &&
mount -t tmpfs media /media && mkdir -p "$mnt" && mount -o loop,subvol=sv "$image" "$mnt" && chmod 755 "$mnt" &&
cp -a "$photos" "$mnt/photos" &&
{ [ "$kept" = - ] || "$node" "$killer" "$mnt/photos" "$kept.webp" "$kept copy.webp" "$point"; } &&
{ [ "$bound" = - ] || { mkdir -p "$bound" && mount --bind "$mnt/photos" "$bound" && umount "$mnt"; }; } &&
exec "$@"
`;

const MOUNT = "/media/ann/Backup Disk";
// Where the library's folder alone is bound, once the subvolume's own mount is gone.
const BOUND = "/media/ann/Fotos";
const TRASH = `${MOUNT}/.Trash-0`;
const NOT_SHOWN = "a trash folder that the Trash of GNOME and other GLib desktops does not show";
const PUT_BACK = `move ${TRASH}/files/<name> to ${MOUNT}/ followed by the text after "Path=" in ${TRASH}/info/<name>.trashinfo`;

async function openOnSubvolMount(label, kept = "-", point = "after_os_trash_before_record", bound = "-") {
  const folders = freshFolders(label);
  const staged = makePairsLibrary(folders);
  const image = path.join(folders.HOME, "disk.img");
  const killer = path.join(import.meta.dirname, "..", "kill_run.js");
  const wrap = [
    "unshare",
    "--mount",
    "--propagation",
    "private",
    "sh",
    "-c",
    SUBVOL_MOUNT,
    "sh",
    image,
    MOUNT,
    staged,
    process.execPath,
    killer,
    kept,
    point,
    bound,
  ];
  const app = await open(label, { folders, wrap });
  await windowSize(app.browser, 1366, 720);
  // The driver was exec'd by the namespace's shell: its /proc root shows the program's mounts.
  const inside = (p) => path.join(`/proc/${app.driverPid}/root`, p);
  return { app, library: bound === "-" ? `${MOUNT}/photos` : bound, inside };
}

/** Where the words send the trashed photo `name` back to: the mount's root followed by its
 * .trashinfo's Path= (each %XX one byte); and whether the file is in the folder's files/. */
function putBackPlace(inside, name) {
  const info = readFileSync(inside(`${TRASH}/info/${name}.trashinfo`), "latin1");
  const value = /^Path=(.*)$/m.exec(info)?.[1];
  assert.ok(value, info);
  const bytes = Buffer.from(value.replace(/%([0-9A-Fa-f]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16))), "latin1");
  return { to: `${MOUNT}/${bytes.toString("utf8")}`, there: existsSync(inside(`${TRASH}/files/${name}`)) };
}

/** The element's text, scrolled into the middle of the view, and whether any box in it is cut off
 * (wider than it shows) or reaches past the view's sides. */
const shown = (browser, selector) =>
  browser.execute((selector) => {
    const found = document.querySelector(selector);
    if (!found) return null;
    found.scrollIntoView({ block: "center" });
    const boxes = [found, ...found.querySelectorAll("*")];
    return {
      text: found.innerText,
      cut: boxes.filter((b) => b.scrollWidth > b.clientWidth + 1 || b.scrollHeight > b.clientHeight + 1).map((b) => b.className || b.tagName),
      outside: boxes.some((b) => {
        const r = b.getBoundingClientRect();
        return r.width > 0 && (r.left < -1 || r.right > window.innerWidth + 1);
      }),
    };
  }, selector);

function assertNamesTheFolder(seen, what) {
  assert.ok(seen, `no ${what}`);
  assert.ok(seen.text.includes(`${TRASH}, ${NOT_SHOWN}.`), seen.text);
  assert.ok(seen.text.includes(PUT_BACK), seen.text);
  assert.deepEqual(seen.cut, [], `${what}: cut boxes`);
  assert.equal(seen.outside, false, `${what}: reaches past the window`);
}

const UNNAMED_TRASH = /\bin the Trash\b/;

describe("a library on a btrfs subvolume mounted on its own (subvol=)", () => {
  it("names the mount's trash folder in the plan and the run's report", { skip: needsBtrfs }, async () => {
    const { app, library, inside } = await openOnSubvolMount("subvol-run");
    const { browser } = app;
    await openPastedPath(browser, library);
    await waitForText(browser, "2 duplicate groups", 120_000);
    await buildPlanPreview(browser);
    await waitForElement(browser, ".plan-body .unlisted-trash-note", { timeout: 120_000 });
    const plan = await shown(browser, ".plan-body .unlisted-trash-note");
    assertNamesTheFolder(plan, "plan note");
    assert.ok(plan.text.startsWith(`2 file(s) of this plan will go to ${TRASH}`), plan.text);
    assert.doesNotMatch(await bodyText(browser), UNNAMED_TRASH);
    const freed = (await browser.execute(() => document.querySelector(".plan-total b").innerText)).split(", ")[1];
    await screenshot(browser, "subvol-plan-1366x720");

    await confirmPlan(browser);
    await pollUntil(() => hasButton(browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
    await click(browser, "Execute confirmed plan");
    await waitForText(browser, "2 trashed · 0 skipped · 0 failed", 120_000);
    await waitForElement(browser, ".finish-banner .unlisted-trash-note");
    // The space won back, counted up to the plan's total.
    await pollUntil(() => bodyText(browser), { what: `${freed} back`, until: (text) => text.includes(`${freed} back.`) });
    const run = await shown(browser, ".finish-banner .unlisted-trash-note");
    assertNamesTheFolder(run, "run note");
    assert.ok(run.text.startsWith(`2 file(s) went to ${TRASH}`), run.text);
    assert.doesNotMatch(await bodyText(browser), UNNAMED_TRASH);
    await screenshot(browser, "subvol-run-1366x720");
    // The words hold: each photo is in the named folder, put back under the mount's root.
    const trashed = readdirSync(inside(`${TRASH}/info`)).map((info) => info.replace(/\.trashinfo$/, ""));
    assert.equal(trashed.length, 2, String(trashed));
    for (const name of trashed) assert.deepEqual(putBackPlace(inside, name), { to: `${library}/${name}`, there: true });
    await close(app);
  });

  it("names it in the recovery notice and report of a run killed after its photo went there", { skip: needsBtrfs }, async () => {
    const { app, library, inside } = await openOnSubvolMount("subvol-killed", "sea");
    const { browser } = app;
    await openPastedPath(browser, library);
    await waitForElement(browser, ".banner .unlisted-trash-words", { timeout: 120_000 });
    // The review under the notice as the person sees it: the group left and its thumbnails drawn.
    await waitForText(browser, "1 duplicate group", 120_000);
    await pollUntil(() => browser.execute(() => [...document.querySelectorAll(".review-host img")].map((img) => img.complete && img.naturalWidth > 0)), {
      what: "the group's thumbnails",
      timeout: 120_000,
      until: (drawn) => drawn.length >= 2 && drawn.every(Boolean),
    });
    const banner = await shown(browser, ".banner .unlisted-trash-words");
    assertNamesTheFolder(banner, "recovery notice");
    assert.ok(banner.text.startsWith(`1 photo(s) of the interrupted run are in ${TRASH}`), banner.text);
    assert.doesNotMatch(await bodyText(browser), UNNAMED_TRASH);
    await screenshot(browser, "subvol-recovery-banner-1366x720");

    await clickWhenShown(browser, "View recovery report");
    await waitForText(browser, "Photos the interrupted run moved to the trash");
    const section = await shown(browser, '[aria-label="Photos moved to the trash"]');
    assertNamesTheFolder(section, "recovery report");
    assert.ok(section.text.includes(`${library}/sea copy.webp`), section.text);
    assert.ok(section.text.includes(`in ${TRASH}`), section.text);
    assert.doesNotMatch(await bodyText(browser), UNNAMED_TRASH);
    await screenshot(browser, "subvol-recovery-report-1366x720");
    assert.deepEqual(putBackPlace(inside, "sea copy.webp"), { to: `${library}/sea copy.webp`, there: true });
    await close(app);
  });

  it("says a photo put back by hand after the kill is at its own name, not that it never moved", { skip: needsBtrfs }, async () => {
    const { app, library, inside } = await openOnSubvolMount("subvol-put-back", "sea");
    const { browser } = app;
    // Killed once the photo was in the trash and before the run recorded it; put back as the
    // words say, before the library is opened again.
    const { to, there } = putBackPlace(inside, "sea copy.webp");
    assert.deepEqual({ to, there }, { to: `${library}/sea copy.webp`, there: true });
    renameSync(inside(`${TRASH}/files/sea copy.webp`), inside(to));
    rmSync(inside(`${TRASH}/info/sea copy.webp.trashinfo`));

    await openPastedPath(browser, library);
    await waitForElement(browser, ".banner", { timeout: 120_000 });
    await waitForText(browser, "1 journal item(s) were resolved on open", 120_000);
    await clickWhenShown(browser, "View recovery report");
    await waitForText(browser, "Recovery report");
    const table = await shown(browser, ".recovery-table");
    assert.ok(table, "no recovery table");
    assert.ok(table.text.includes(`${library}/sea copy.webp`) || table.text.includes("sea copy.webp"), table.text);
    assert.ok(
      table.text.includes("the run stopped before it recorded what became of the photo; the photo was found at its own name, unchanged — nothing is left to do"),
      table.text,
    );
    for (const unsaid of ["nothing was moved", "before the photo was moved", "untouched"]) assert.ok(!table.text.includes(unsaid), table.text);
    assert.deepEqual(table.cut, [], "recovery table: cut boxes");
    assert.equal(table.outside, false, "recovery table: reaches past the window");
    await screenshot(browser, "subvol-put-back-report-1366x720");
    await close(app);
  });

  it("names the trash folder at the subvolume's top once the library is reached only through a bind of its folder", { skip: needsBtrfs }, async () => {
    const { app, library } = await openOnSubvolMount("subvol-bound", "sea", "after_trashed_recorded", BOUND);
    const { browser } = app;
    assert.equal(library, BOUND);
    await openPastedPath(browser, library);
    await waitForText(browser, "may still be there, in a trash Quendry can't reach from here", 120_000);
    const banner = await shown(browser, ".banner");
    assert.ok(banner.text.includes("the recovery report names the trash folder they may be in"), banner.text);
    assert.deepEqual(banner.cut, [], "recovery notice: cut boxes");
    assert.equal(banner.outside, false, "recovery notice: reaches past the window");
    await screenshot(browser, "subvol-bound-banner-1366x720");

    await clickWhenShown(browser, "View recovery report");
    await waitForText(browser, "in a trash Quendry can't reach from here");
    const section = await shown(browser, '[aria-label="Photos in a trash out of reach"]');
    assert.ok(section, "no out-of-reach section");
    assert.ok(section.text.includes(`${library}/sea copy.webp`), section.text);
    assert.ok(section.text.includes(`${BOUND} shows only a folder of its disk`), section.text);
    assert.ok(
      section.text.includes(
        "that trash would be the folder .Trash-0 (or .Trash/0) at the top of the btrfs subvolume that holds the library, which only a mount of that top shows",
      ),
      section.text,
    );
    assert.doesNotMatch(section.text, /that disk's Trash|the whole disk/);
    assert.deepEqual(section.cut, [], "out-of-reach section: cut boxes");
    assert.equal(section.outside, false, "out-of-reach section: reaches past the window");
    await screenshot(browser, "subvol-bound-report-1366x720");
    await close(app);
  });
});
