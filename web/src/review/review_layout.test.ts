// The review layout: the split held to its range and kept, view modes kept per tab, and a new
// layout reading back what the last one kept.
import { createRoot } from "solid-js";
import { beforeEach, describe, expect, it } from "vitest";
import { KEYS } from "../util/storage";
import { create_review_layout } from "./review_layout";

const build = () => createRoot(() => create_review_layout());

beforeEach(() => localStorage.clear());

describe("review layout", () => {
  it.each([
    [10, 25],
    [25, 25],
    [61, 61],
    [80, 80],
    [95, 80],
  ])("a split of %i per cent is held at %i and kept", (asked, held) => {
    const layout = build();
    layout.set_split_pct(asked);
    expect(layout.split_pct()).toBe(held);
    expect(localStorage.getItem(KEYS.split_pct)).toBe(String(held));
    expect(build().split_pct()).toBe(held);
  });

  it("a view mode is set for the tab shown only, and each tab's is kept", () => {
    const layout = build();
    layout.set_view_mode("lighttable");
    layout.set_tab("removals");
    expect(layout.view_mode()).toBe("ledger");
    layout.set_view_mode("contact");
    layout.set_tab("groups");
    expect(layout.view_mode()).toBe("lighttable");
    const next = build();
    expect(next.view_mode()).toBe("lighttable");
    next.set_tab("removals");
    expect(next.view_mode()).toBe("contact");
  });

  it("the hidden inspector is kept", () => {
    build().set_collapsed(true);
    expect(build().collapsed()).toBe(true);
  });
});
