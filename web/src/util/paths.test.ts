import { describe, expect, it } from "vitest";
import { split_path } from "./paths";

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
