import { describe, expect, it } from "vitest";
import { split_path } from "./paths";

describe("split_path", () => {
  it.each([
    ["/home/ana/Photos/IMG_1.jpg", "/home/ana/Photos/", "IMG_1.jpg"],
    ["C:\\Photos\\2019\\IMG_2.jpg", "C:\\Photos\\2019\\", "IMG_2.jpg"],
    ["IMG_3.jpg", "", "IMG_3.jpg"],
    ["/home/ana/folder/", "/home/ana/folder/", ""],
  ])("%s", (path, folder, name) => {
    expect(split_path(path)).toEqual({ folder, name });
  });
});
