import { describe, expect, it } from "vitest";
import { apart_below, folder_labels, shorten_middle, split_path, tell_apart } from "./paths";

describe("split_path", () => {
  it.each([
    ["/home/ana/Photos/IMG_1.jpg", "/home/ana/Photos/", "IMG_1.jpg"],
    // A backslash is part of the name, whichever side of the last '/' it is on.
    ["/lib/a\\b.jpg", "/lib/", "a\\b.jpg"],
    ["/lib/a\\b/c.jpg", "/lib/a\\b/", "c.jpg"],
    ["a\\b.jpg", "", "a\\b.jpg"],
    ["IMG_3.jpg", "", "IMG_3.jpg"],
    ["/home/ana/folder/", "/home/ana/folder/", ""],
  ])("%s", (path, folder, name) => {
    expect(split_path(path)).toEqual({ folder, name });
  });
});

describe("tell_apart", () => {
  const trip = "/home/ana/Pictures/p";
  it.each<[string, string[], [string, string, string][]]>([
    [
      "three copies that differ only in a folder",
      ["backup1", "backup2", "backup3"].map((b) => `/home/ana/Pictures/Photos/${b}/IMG_1027.JPG`),
      ["backup1", "backup2", "backup3"].map((b) => ["/home/ana/Pictures/", `Photos/${b}/`, "IMG_1027.JPG"]),
    ],
    [
      "folders of different depths and names with blanks",
      [`${trip}/2023 Trip/IMG_0001.jpg`, `${trip}/backup/IMG_0001.jpg`, `${trip}/backup/old/IMG_0001.jpg`],
      [
        ["/home/ana/Pictures/", "p/2023 Trip/", "IMG_0001.jpg"],
        ["/home/ana/Pictures/", "p/backup/", "IMG_0001.jpg"],
        ["/home/ana/Pictures/", "p/backup/old/", "IMG_0001.jpg"],
      ],
    ],
    [
      "one folder: its last folder stays",
      ["/srv/photos/2019/a.jpg", "/srv/photos/2019/b.jpg"],
      [
        ["/srv/photos/", "2019/", "a.jpg"],
        ["/srv/photos/", "2019/", "b.jpg"],
      ],
    ],
    [
      "a folder name that begins another is not a common folder",
      ["/lib/x/back/a.jpg", "/lib/x/backup/a.jpg"],
      [
        ["/lib/", "x/back/", "a.jpg"],
        ["/lib/", "x/backup/", "a.jpg"],
      ],
    ],
    [
      "a backslash is part of a name",
      ["/lib/x/a\\b/c.jpg", "/lib/x/a\\c/c.jpg"],
      [
        ["/lib/", "x/a\\b/", "c.jpg"],
        ["/lib/", "x/a\\c/", "c.jpg"],
      ],
    ],
    [
      "only the first folder shared: nothing given up",
      ["/lib/x.jpg", "/lib/sub/y.jpg"],
      [
        ["", "/lib/", "x.jpg"],
        ["", "/lib/sub/", "y.jpg"],
      ],
    ],
    ["nothing shared", ["/a/b/x.jpg", "/c/d/x.jpg", "x.jpg"], [["", "/a/b/", "x.jpg"], ["", "/c/d/", "x.jpg"], ["", "", "x.jpg"]]],
    ["a single path is shown whole", ["/home/ana/Pictures/Photos/IMG_1.jpg"], [["", "/home/ana/Pictures/Photos/", "IMG_1.jpg"]]],
    ["none", [], []],
  ])("%s", (_name, paths, shown) => {
    const apart = tell_apart(paths);
    expect(apart.map((p) => [p.given_up, p.folder, p.name])).toEqual(shown);
    // Nothing is lost: what is given up, the folders and the name make the path again.
    expect(apart.map((p) => p.given_up + p.folder + p.name)).toEqual(paths);
  });
});

describe("apart_below", () => {
  const library = "/home/ana/Pictures/Photos";
  it.each<[string, string, string, [string, string, string]]>([
    ["a copy in a folder of the library", library, `${library}/backup1/IMG_1027.JPG`, ["/home/ana/Pictures/", "Photos/backup1/", "IMG_1027.JPG"]],
    ["at the library's top", library, `${library}/IMG_1027.JPG`, ["/home/ana/Pictures/", "Photos/", "IMG_1027.JPG"]],
    ["a root written with its '/'", `${library}/`, `${library}/a/b.jpg`, ["/home/ana/Pictures/", "Photos/a/", "b.jpg"]],
    ["a folder whose name begins with the library's is outside it", library, "/home/ana/Pictures/Photos2/x.jpg", ["", "/home/ana/Pictures/Photos2/", "x.jpg"]],
    ["outside the library", library, "/mnt/card/DCIM/x.jpg", ["", "/mnt/card/DCIM/", "x.jpg"]],
    ["a library at the top of a disk gives nothing up", "/photos", "/photos/2019/x.jpg", ["", "/photos/2019/", "x.jpg"]],
    ["the root folder", "/", "/photos/x.jpg", ["", "/photos/", "x.jpg"]],
    ["a demo library", "mock://Photos", "/photos/album-0/IMG_0.jpg", ["", "/photos/album-0/", "IMG_0.jpg"]],
  ])("%s", (_name, root, path, shown) => {
    const apart = apart_below(root, path);
    expect([apart.given_up, apart.folder, apart.name]).toEqual(shown);
    expect(apart.given_up + apart.folder + apart.name).toBe(path);
  });
});

describe("shorten_middle", () => {
  it.each<[string, number, string]>([
    ["short", 10, "short"],
    ["exactly10!", 10, "exactly10!"],
    ["abcdefghijklmnop", 10, "abc…klmnop"],
    // A character beyond the basic plane is never cut in two.
    ["😀😀😀😀😀😀😀😀😀😀😀😀", 7, "😀😀…😀😀😀😀"],
  ])("%s to %i", (text, max, shown) => {
    const short = shorten_middle(text, max);
    expect(short).toBe(shown);
    expect([...short].length).toBeLessThanOrEqual(max);
  });
});

describe("folder_labels", () => {
  it("gives up the library's start and cuts a 200-character folder name in its middle", () => {
    const root = "/home/ana/Pictures/long-names";
    const long = `${root}/${"holiday photos 2010 family ".repeat(8).slice(0, 200)}`;
    const labels = folder_labels([root, long], 60);
    expect(labels[0]).toBe("…/Pictures/long-names");
    expect([...labels[1]].length).toBe(60);
    expect(labels[1]).toBe(`…/Pictures/long-nam…${long.slice(-40)}`);
  });
});
