// A path on one line: an odd name stays recognisable, and hovering shows it exactly.
import { describe, expect, it } from "vitest";
import { PathText } from "./PathText";
import { test_container } from "../testing/test_container";

const page = test_container();

describe("PathText", () => {
  it.each<[string, string, string]>([
    ["a line break", "/lib/sea\nnight.jpg", "sea↵night.jpg"],
    ["leading and doubled spaces", "/lib/  sea  export.jpg", "  sea  export.jpg"],
    ["a line break in a folder", "/lib/day\n2/a.jpg", "a.jpg"],
  ])("%s", (_name, path, name) => {
    page.render(() => <PathText path={path} />);
    const shown = page.root.querySelector<HTMLElement>(".path-cut")!;
    expect(shown.querySelector(".path-name")!.textContent).toBe(name);
    expect(shown.textContent).not.toContain("\n");
    expect(shown.title).toBe(path);
  });
});
