// The words for trash folders the Trash of GLib desktops does not show: one folder named in the
// sentence, several listed with their counts and tops, nothing where there are none; and the way
// back they give, read as a person would, leads each recorded photo to its own place.
import { describe, expect, it } from "vitest";
import type { RecoveryReport } from "../native/records";
import type { PlanPreview, RunReportDto } from "../native/plan_records";
import { recorded } from "../testing/native_fixtures";
import { test_container } from "../testing/test_container";
import { trash_top, unlisted_trashes, UnlistedTrashNote, type UnlistedTrash, type UnlistedTrashSubject } from "./unlisted_trash";

const page = test_container();

const DECODE = "(each %XX there is one byte: %20 is a space)";
const NOT_SHOWN = "the Trash of GNOME and other GLib desktops does not show";

describe("the top of a trash folder", () => {
  it.each<[string, string | null]>([
    ["/d/users/ann/.Trash-0", "/d/users/ann/"],
    ["/d/users/ann/.Trash-1000", "/d/users/ann/"],
    ["/srv/photos/b/.Trash/0", "/srv/photos/b/"],
    ["/srv/photos/b/.Trash/1000", "/srv/photos/b/"],
    ["/.Trash-0", "/"],
    ["/.Trash/1000", "/"],
    // Names only of those shapes: a home trash's Path= lines are whole paths.
    ["/home/ann/.local/share/Trash", null],
    ["/d/.Trash-ann", null],
    ["/d/.Trash/ann", null],
    ["/d/Trash/0", null],
    ["/d/.Trash-0/files", null],
  ])("%s: %s", (folder, top) => {
    expect(trash_top(folder)).toBe(top);
  });
});

describe("trash folders the Trash of GLib desktops does not show", () => {
  it("are counted by folder in the order first named, leaving out what went to a trash it shows", () => {
    const named = (unlisted_trash_folder: string) => ({ unlisted_trash_folder });
    expect(unlisted_trashes([named("/d/b/.Trash-0"), named(""), named("/d/a/.Trash-0"), named("/d/b/.Trash-0")])).toEqual([
      { folder: "/d/b/.Trash-0", count: 2 },
      { folder: "/d/a/.Trash-0", count: 1 },
    ]);
    expect(unlisted_trashes([named(""), named("")])).toEqual([]);
  });

  const one: UnlistedTrash[] = [{ folder: "/d/users/ann/.Trash-0", count: 3 }];
  const several: UnlistedTrash[] = [
    { folder: "/d/users/ann/.Trash-0", count: 3 },
    { folder: "/srv/photos/.Trash/0", count: 1 },
  ];
  // What is said of the space and of the records, after the way back: a photo put back or deleted
  // takes its .trashinfo with it, or the record stays behind naming a photo that is not there.
  const tail_one = (folder: string) =>
    `Deleting files from ${folder}/files frees their space; emptying the Trash of those desktops does not. ` +
    `Whether you put a photo back or delete it, delete its ${folder}/info/<name>.trashinfo too.`;
  const how_one =
    `To put a photo back, move /d/users/ann/.Trash-0/files/<name> to /d/users/ann/ followed by the text after "Path=" in /d/users/ann/.Trash-0/info/<name>.trashinfo ${DECODE}. ` +
    tail_one("/d/users/ann/.Trash-0");
  const how_several =
    `To put a photo back, move <trash folder>/files/<name> to the folder named after "put back under" beside that trash folder, followed by the text after "Path=" in <trash folder>/info/<name>.trashinfo ${DECODE}. ` +
    "Deleting files from a trash folder's files/ frees their space; emptying the Trash of those desktops does not. " +
    "Whether you put a photo back or delete it, delete its <trash folder>/info/<name>.trashinfo too.";

  it.each<[string, UnlistedTrash[], UnlistedTrashSubject, string, string[]]>([
    ["one folder, before the run", one, "plan", `3 file(s) of this plan will go to /d/users/ann/.Trash-0, a trash folder that ${NOT_SHOWN}.` + how_one, []],
    ["one folder, after the run", one, "run", `3 file(s) went to /d/users/ann/.Trash-0, a trash folder that ${NOT_SHOWN}.` + how_one, []],
    [
      "one home trash (never named today): its Path= is the whole path",
      [{ folder: "/home/ann/.local/share/Trash", count: 1 }],
      "run",
      `1 file(s) went to /home/ann/.local/share/Trash, a trash folder that ${NOT_SHOWN}.` +
        `To put a photo back, move /home/ann/.local/share/Trash/files/<name> to the path after "Path=" in /home/ann/.local/share/Trash/info/<name>.trashinfo ${DECODE}.`,
      [],
    ],
    [
      "several folders, after the run",
      several,
      "run",
      `4 file(s) went to trash folders that ${NOT_SHOWN}:`,
      ["/d/users/ann/.Trash-0 — 3 file(s), put back under /d/users/ann/", "/srv/photos/.Trash/0 — 1 file(s), put back under /srv/photos/"],
    ],
    [
      "several folders, of an interrupted run",
      several,
      "recovery",
      `4 photo(s) of the interrupted run are in trash folders that ${NOT_SHOWN}:`,
      ["/d/users/ann/.Trash-0 — 3 photo(s), put back under /d/users/ann/", "/srv/photos/.Trash/0 — 1 photo(s), put back under /srv/photos/"],
    ],
  ])("the note: %s", (_name, trashes, subject, starts, listed) => {
    page.render(() => <UnlistedTrashNote trashes={trashes} subject={subject} />);
    const note = page.root.querySelector(".unlisted-trash-note")!;
    expect(note.textContent!.startsWith(starts)).toBe(true);
    expect([...note.querySelectorAll("li")].map((li) => li.textContent)).toEqual(listed);
    expect(note.textContent!.endsWith(listed.length > 0 ? how_several : tail_one(trashes[0].folder))).toBe(true);
  });

  it("shows nothing where every trash is one the desktop shows", () => {
    page.render(() => <UnlistedTrashNote trashes={[]} subject="run" />);
    expect(page.root.querySelector(".unlisted-trash-note")).toBeNull();
  });
});

// A photo in a volume's trash goes back to its trash's top followed by its Path=, which is that
// photo's own path less the top: so the top the words give for its folder must be the start of
// the photo's path, and the folder must lie right in that top. The libraries recorded: one in a
// nested btrfs subvolume (one folder), and ones reached through a bind mount of a folder with a
// nested subvolume holding a shared trash (.Trash/0) in them (two folders).
describe("the way back the note gives, for the recorded runs", () => {
  interface Photo {
    path: string;
    unlisted_trash_folder: string;
  }
  const run = (name: string): Photo[] =>
    recorded<RunReportDto>("execute_plan", name).items.filter((item) => item.outcome === "trashed");
  const interrupted = (name: string): Photo[] => recorded<RecoveryReport>("recovery_report", name).in_trash;

  /** The top the note's words give each folder: from its one sentence, or from the folder's line. */
  function tops_read(note: Element, trashes: number): Map<string, string> {
    const tops = new Map<string, string>();
    if (trashes === 1) {
      const how = note.querySelector("p:last-child")!.textContent!;
      const found = /^To put a photo back, move (.+)\/files\/<name> to (.+\/) followed by the text after "Path=" in (.+)\/info\/<name>\.trashinfo \(each %XX there is one byte: %20 is a space\)\./.exec(how);
      expect(found, how).not.toBeNull();
      expect(found![3]).toBe(found![1]);
      tops.set(found![1], found![2]);
    } else {
      for (const li of note.querySelectorAll("li")) {
        const found = /^(.+) — \d+ (?:file|photo)\(s\), put back under (.+\/)$/.exec(li.textContent!);
        expect(found, li.textContent!).not.toBeNull();
        tops.set(found![1], found![2]);
      }
    }
    return tops;
  }

  it.each<[string, () => Photo[], UnlistedTrashSubject, number]>([
    ["a run into a nested subvolume's trash", () => run("unlisted_trash"), "run", 1],
    ["an interrupted run into a nested subvolume's trash", () => interrupted("unlisted_trash"), "recovery", 1],
    ["a run through a bind mount, into two trashes", () => run("unlisted_trashes"), "run", 2],
    ["an interrupted run through a bind mount, into two trashes", () => interrupted("unlisted_trashes"), "recovery", 2],
  ])("%s", (_name, photos, subject, folders) => {
    const trashed = photos();
    const trashes = unlisted_trashes(trashed);
    expect(trashes).toHaveLength(folders);
    page.render(() => <UnlistedTrashNote trashes={trashes} subject={subject} />);
    const tops = tops_read(page.root.querySelector(".unlisted-trash-note")!, folders);
    expect([...tops.keys()]).toEqual(trashes.map((trash) => trash.folder));
    for (const photo of trashed) {
      const top = tops.get(photo.unlisted_trash_folder)!;
      expect(photo.path.startsWith(top), `${photo.path} under ${top}`).toBe(true);
      expect(photo.path.length).toBeGreaterThan(top.length);
      expect(photo.unlisted_trash_folder.startsWith(top)).toBe(true);
      expect(photo.unlisted_trash_folder.slice(top.length)).toMatch(/^(\.Trash-\d+|\.Trash\/\d+)$/);
    }
  });

  it("names the plan's folders, each with its top, before the run", () => {
    const preview = recorded<PlanPreview>("plan_preview_subset", "unlisted_trashes");
    const trashes = preview.unlisted_trash_folders.map((trash) => ({ folder: trash.folder, count: trash.removals }));
    page.render(() => <UnlistedTrashNote trashes={trashes} subject="plan" />);
    const tops = tops_read(page.root.querySelector(".unlisted-trash-note")!, trashes.length);
    expect(trashes).toHaveLength(2);
    const removals = preview.groups.flatMap((group) => group.removals.map((removal) => removal.path));
    for (const [folder, top] of tops) expect(removals.some((path) => path.startsWith(top)), `${folder}: ${top}`).toBe(true);
  });
});
