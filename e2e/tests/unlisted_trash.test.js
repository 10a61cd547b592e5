// The way back from a trash folder the Trash of GLib desktops does not show, followed as a person
// would follow it: the words the run report shows give each trash folder and the folder its
// photos are put back under; every .trashinfo there is read as they say (its Path= after that
// folder, each %XX one byte) and its file moved there, or, the other way the words give, the file
// deleted to free its space; either way its .trashinfo is deleted as the words say. Then every
// photo must be back at its own place, the same file (inode and bytes) it was, or gone with its
// space; and no trash may keep a record without its file (a record left behind names a photo that
// is not there, and the next photo of that name the trash takes is stored under another name).
// Done on a real btrfs disk, both ways for each of two libraries: one in a nested subvolume (one
// trash folder), and one reached through a bind mount of its parent folder with a nested
// subvolume inside it (two trash folders), with names holding spaces and letters outside ASCII.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { blocksBmp, freshFolders, pollUntil, screenshot, windowSize } from "../harness.js";
import { openApps } from "../open_apps.js";
import { bodyText, buildPlanPreview, click, confirmPlan, hasButton, openPastedPath, waitForElement, waitForText } from "../page_actions.js";

const { open, close } = openApps();

const canMountBtrfs =
  process.getuid?.() === 0 && ["/usr/sbin/mkfs.btrfs", "/sbin/mkfs.btrfs"].some((p) => existsSync(p)) && existsSync("/dev/loop-control");
const needsBtrfs = canMountBtrfs ? false : "needs root, loop devices and mkfs.btrfs to mount a btrfs image";

// A btrfs disk for the program in a mount namespace of its own, the staged photos copied into the
// library there. Arguments: the disk's mount point, the staged photos, then the layout:
//   nested SUBVOLUME LIBRARY   a subvolume made below the disk's top (not mounted on its own), the
//                              library a folder in it;
//   bind PARENT BOUND LIBRARY NESTED   the folder PARENT of the disk bound at BOUND, the library
//                              BOUND/LIBRARY, and the subvolume NESTED made inside the library;
// then the command. Paths after the layout are relative to the disk (PARENT, SUBVOLUME) or to the
// bind (LIBRARY, NESTED); BOUND is absolute.
const DISK = String.raw`
disk=$1 photos=$2 layout=$3; shift 3
truncate -s 128M "$disk.img" && mkfs.btrfs -q -f "$disk.img" &&
mount -o loop "$disk.img" "$disk" && chmod 755 "$disk" || exit 1
case $layout in
nested)
  subvolume=$1 library=$2; shift 2
  mkdir -p "$disk/$(dirname "$subvolume")" && btrfs -q subvolume create "$disk/$subvolume" &&
  cp -a "$photos" "$disk/$subvolume/$library" || exit 1 ;;
bind)
  parent=$1 bound=$2 library=$3 nested=$4; shift 4
  mkdir "$disk/$parent" && mount --bind "$disk/$parent" "$bound" &&
  mkdir "$bound/$library" && btrfs -q subvolume create "$bound/$library/$nested" &&
  cp -a "$photos/." "$bound/$library/" || exit 1 ;;
*) exit 1 ;;
esac
exec "$@"
`;

// Pairs of byte-identical photos, by their place in the library: a pair a group, one of each goes.
const PAIRS = {
  nested: [
    ["Möwe am Strand.bmp", "Möwe am Strand Kopie.bmp"],
    ["Sommer 2023/Île de Ré.bmp", "Sommer 2023/Île de Ré (copie).bmp"],
  ],
  bind: [
    ["Möwe am Strand.bmp", "Möwe am Strand Kopie.bmp"],
    ["Reise nach Köln/Dom im Nebel.bmp", "Reise nach Köln/Dom im Nebel Kopie.bmp"],
  ],
};

/** The staged library's photos, written below `staged`. */
function stagePhotos(staged, pairs) {
  pairs.forEach((pair, n) => {
    const bmp = blocksBmp(104_729 * (n + 1));
    for (const name of pair) {
      mkdirSync(path.dirname(path.join(staged, name)), { recursive: true });
      writeFileSync(path.join(staged, name), bmp);
    }
  });
}

/**
 * The program on a library on a btrfs disk of its own, laid out as `layout` says. Answers the app,
 * the library's path as the program sees it, and `inside(p)`: the path by which this process
 * reaches `p` of the program's mount namespace (through the driver's /proc root; the driver was
 * exec'd by the namespace's shell, so it keeps that namespace and this PID).
 */
async function openOnDisk(label, layout) {
  const folders = freshFolders(label);
  const staged = path.join(folders.HOME, "staged");
  stagePhotos(staged, PAIRS[layout]);
  const disk = path.join(folders.HOME, "disk");
  mkdirSync(disk);
  let args, library;
  if (layout === "nested") {
    args = ["users/ann", "Fotos Ærø"];
    library = path.join(disk, "users", "ann", "Fotos Ærø");
  } else {
    const bound = path.join(folders.HOME, "bound");
    mkdirSync(bound);
    args = ["Familie Groß", bound, "Fotos Ærø", "Reise nach Köln"];
    library = path.join(bound, "Fotos Ærø");
  }
  const wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", DISK, "sh", disk, staged, layout, ...args];
  const app = await open(label, { folders, wrap });
  const inside = (p) => path.join(`/proc/${app.driverPid}/root`, p);
  return { app, library, inside };
}

/** Every file below `folder` (trash folders left out): its path and what it is (inode, bytes). */
function filesBelow(folder, inside) {
  const found = new Map();
  const walk = (at) => {
    for (const entry of readdirSync(inside(at), { withFileTypes: true })) {
      const p = path.join(at, entry.name);
      if (entry.isDirectory() && !entry.name.startsWith(".Trash")) walk(p);
      else if (entry.isFile()) {
        const st = lstatSync(inside(p));
        found.set(p, { ino: st.ino, dev: st.dev, sha: createHash("sha256").update(readFileSync(inside(p))).digest("hex") });
      }
    }
  };
  walk(folder);
  return found;
}

/** The trash folders and their tops as the note's words give them: from its one sentence, or from
 * each folder's line with the sentence that says what its "put back under" means. Each folder also
 * carries the record the words say to delete with a photo put back or deleted (`<name>` standing
 * for the photo's name in its files/). */
async function readNote(browser, selector) {
  const note = await browser.execute((selector) => {
    const found = document.querySelector(selector);
    found.scrollIntoView({ block: "center" });
    return { lines: [...found.querySelectorAll("li")].map((li) => li.textContent), how: found.querySelector("p:last-child").textContent };
  }, selector);
  const decode = "\\(each %XX there is one byte: %20 is a space\\)";
  const record = /Whether you put a photo back or delete it, delete its (.+)\/info\/<name>\.trashinfo too\.$/.exec(note.how);
  if (note.lines.length === 0) {
    const one = new RegExp(`^To put a photo back, move (.+)/files/<name> to (.+/) followed by the text after "Path=" in (.+)/info/<name>\\.trashinfo ${decode}\\.`).exec(
      note.how,
    );
    assert.ok(one, note.how);
    assert.equal(one[3], one[1], note.how);
    assert.match(note.how, new RegExp(`Deleting files from ${escaped(one[1])}/files frees their space`));
    return [{ folder: one[1], top: one[2], record: record && record[1] === one[1] ? "info/<name>.trashinfo" : null }];
  }
  assert.match(
    note.how,
    new RegExp(
      `^To put a photo back, move <trash folder>/files/<name> to the folder named after "put back under" beside that trash folder, followed by the text after "Path=" in <trash folder>/info/<name>\\.trashinfo ${decode}\\.`,
    ),
  );
  assert.match(note.how, /Deleting files from a trash folder's files\/ frees their space/);
  return note.lines.map((line) => {
    const found = /^(.+) — \d+ file\(s\), put back under (.+\/)$/.exec(line);
    assert.ok(found, line);
    return { folder: found[1], top: found[2], record: record && record[1] === "<trash folder>" ? "info/<name>.trashinfo" : null };
  });
}

/** The folders and tops alone, of what readNote answers. */
const placesOf = (trashes) => trashes.map(({ folder, top }) => ({ folder, top }));

const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** A Path= value's bytes: each %XX one byte, every other character itself. */
function percentDecoded(value) {
  const bytes = [];
  for (let i = 0; i < value.length; ) {
    if (value[i] === "%") {
      assert.match(value.slice(i + 1, i + 3), /^[0-9A-Fa-f]{2}$/, value);
      bytes.push(parseInt(value.slice(i + 1, i + 3), 16));
      i += 3;
    } else {
      bytes.push(...Buffer.from(value[i]));
      i += 1;
    }
  }
  return Buffer.from(bytes);
}

/** Does what the words say for each trash folder, to every entry of its info/: its file moved back
 * (`way` "put back") or deleted ("delete"), and its record deleted where the words say so.
 * Answers how many photos were put back or deleted. */
function followTheWords(trashes, inside, way) {
  let done = 0;
  for (const { folder, top, record } of trashes) {
    for (const info of readdirSync(inside(path.join(folder, "info")))) {
      assert.ok(info.endsWith(".trashinfo"), info);
      const name = info.slice(0, -".trashinfo".length);
      const line = readFileSync(inside(path.join(folder, "info", info)), "latin1")
        .split("\n")
        .find((l) => l.startsWith("Path="));
      assert.ok(line, `no Path= in ${info}`);
      const file = inside(path.join(folder, "files", name));
      if (way === "put back") {
        const to = Buffer.concat([Buffer.from(inside(top)), percentDecoded(line.slice("Path=".length))]);
        assert.equal(existsSync(to), false, `${to} is taken`);
        renameSync(file, to);
      } else {
        rmSync(file);
      }
      if (record !== null) rmSync(inside(path.join(folder, record.replace("<name>", name))));
      done += 1;
    }
  }
  return done;
}

/** The records of each trash folder whose file is not in its files/: what the words left behind. */
function recordsWithoutFile(trashes, inside) {
  return trashes.flatMap(({ folder }) =>
    readdirSync(inside(path.join(folder, "info")))
      .filter((info) => !existsSync(inside(path.join(folder, "files", info.slice(0, -".trashinfo".length)))))
      .map((info) => path.join(folder, "info", info)),
  );
}

/** Scans the library, builds its plan, runs it; answers the words of the plan's and the run's notes. */
async function planAndRun(browser, library, shot) {
  await windowSize(browser, 1366, 720);
  await openPastedPath(browser, library);
  await waitForText(browser, "2 duplicate groups", 120_000);
  await buildPlanPreview(browser);
  await waitForElement(browser, ".plan-body .unlisted-trash-note", { timeout: 120_000 });
  const planned = await readNote(browser, ".plan-body .unlisted-trash-note");
  await screenshot(browser, `${shot}-plan-1366x720`);
  await confirmPlan(browser);
  await pollUntil(() => hasButton(browser, "Execute confirmed plan"), { what: 'an enabled "Execute confirmed plan"' });
  await click(browser, "Execute confirmed plan");
  await waitForText(browser, "2 trashed · 0 skipped · 0 failed", 120_000);
  await waitForElement(browser, ".finish-banner .unlisted-trash-note");
  const ran = await readNote(browser, ".finish-banner .unlisted-trash-note");
  await pollUntil(() => bodyText(browser), { what: "the space won back", until: (text) => /\d[\d.]* [KM]?B back\./.test(text) });
  await screenshot(browser, `${shot}-run-1366x720`);
  return { planned, ran };
}

/** The trash folders a layout's run uses, as the words must give them, each with the top its
 * photos are put back under. */
function trashesOf(layout, library) {
  if (layout === "nested") {
    // The subvolume's top holds the library: its Path= lines start above the library.
    const top = `${path.dirname(library)}/`;
    return [{ folder: `${top}.Trash-0`, top }];
  }
  // The bind mount's root is the top of the library's own trash; the nested subvolume is its own.
  const bound = `${path.dirname(library)}/`;
  const nested = `${path.join(library, "Reise nach Köln")}/`;
  return [
    { folder: `${bound}.Trash-0`, top: bound },
    { folder: `${nested}.Trash-0`, top: nested },
  ];
}

const byFolder = (trashes) => [...trashes].sort((a, b) => a.folder.localeCompare(b.folder));

// Each layout, each way the words give: the photos put back where they were, or deleted to free
// their space. Either way no trash keeps a record without its file.
const CASES = [
  { layout: "nested", way: "put back", says: "a library in a nested subvolume: one trash folder, at the subvolume's top" },
  { layout: "bind", way: "put back", says: "a library through a bind mount of its parent, a subvolume inside it: two trash folders" },
].flatMap((c) => [c, { ...c, way: "delete" }]);

describe("a photo put back from a trash folder GLib desktops do not show, as the words say", () => {
  for (const { layout, way, says } of CASES) {
    it(`${says}, the photos ${way === "put back" ? "put back" : "deleted"}`, { skip: needsBtrfs }, async () => {
      const label = `way-back-${layout}-${way === "put back" ? "put-back" : "deleted"}`;
      const { app, library, inside } = await openOnDisk(label, layout);
      const before = filesBelow(library, inside);
      assert.equal(before.size, 4);
      const { planned, ran } = await planAndRun(app.browser, library, label);
      assert.deepEqual(byFolder(placesOf(ran)), byFolder(trashesOf(layout, library)));
      assert.deepEqual(planned, ran);
      const kept = filesBelow(library, inside);
      assert.equal(kept.size, 2);

      assert.equal(followTheWords(ran, inside, way), 2);
      if (way === "put back") {
        // Every photo at its own place again, the same file it was.
        assert.deepEqual(filesBelow(library, inside), before);
      } else {
        // The photos gone with their space, the kept ones untouched.
        assert.deepEqual(filesBelow(library, inside), kept);
        for (const { folder } of ran) assert.deepEqual(readdirSync(inside(path.join(folder, "files"))), [], `${folder}/files`);
      }
      assert.deepEqual(recordsWithoutFile(ran, inside), []);
      await close(app);
    });
  }
});
