// The words for trash folders the desktop's Trash does not show: one folder named in the sentence,
// several listed with their counts, and nothing where there are none.
import { describe, expect, it } from "vitest";
import { test_container } from "../testing/test_container";
import { unlisted_trashes, UnlistedTrashNote, type UnlistedTrash, type UnlistedTrashSubject } from "./unlisted_trash";

const page = test_container();

describe("trash folders the desktop's Trash does not show", () => {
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
    { folder: "/srv/photos/.Trash-0", count: 1 },
  ];
  const how_one =
    "To put a photo back, move it from /d/users/ann/.Trash-0/files to the place its .trashinfo file in /d/users/ann/.Trash-0/info names. Deleting the files there frees their space; emptying your desktop's Trash does not.";
  const how_several =
    "To put a photo back, move it from the folder's files/ to the place its .trashinfo file in the folder's info/ names. Deleting a folder's files frees their space; emptying your desktop's Trash does not.";

  it.each<[string, UnlistedTrash[], UnlistedTrashSubject, string, string[]]>([
    ["one folder, before the run", one, "plan", "3 file(s) of this plan will go to /d/users/ann/.Trash-0, a trash folder that your desktop's Trash does not show." + how_one, []],
    ["one folder, after the run", one, "run", "3 file(s) went to /d/users/ann/.Trash-0, a trash folder that your desktop's Trash does not show." + how_one, []],
    [
      "several folders, after the run",
      several,
      "run",
      "4 file(s) went to trash folders that your desktop's Trash does not show:",
      ["/d/users/ann/.Trash-0 — 3 file(s)", "/srv/photos/.Trash-0 — 1 file(s)"],
    ],
    [
      "several folders, of an interrupted run",
      several,
      "recovery",
      "4 photo(s) of the interrupted run are in trash folders that your desktop's Trash does not show:",
      ["/d/users/ann/.Trash-0 — 3 photo(s)", "/srv/photos/.Trash-0 — 1 photo(s)"],
    ],
  ])("the note: %s", (_name, trashes, subject, starts, listed) => {
    page.render(() => <UnlistedTrashNote trashes={trashes} subject={subject} />);
    const note = page.root.querySelector(".unlisted-trash-note")!;
    expect(note.textContent!.startsWith(starts)).toBe(true);
    expect([...note.querySelectorAll("li")].map((li) => li.textContent)).toEqual(listed);
    if (listed.length > 0) expect(note.textContent!.endsWith(how_several)).toBe(true);
  });

  it("shows nothing where every trash is one the desktop shows", () => {
    page.render(() => <UnlistedTrashNote trashes={[]} subject="run" />);
    expect(page.root.querySelector(".unlisted-trash-note")).toBeNull();
  });
});
