// Stored settings: tolerant reads, normalised write-back and silent failures.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  KEYS,
  load_density,
  load_theme,
  read_detail_collapsed,
  read_last_scan_stats,
  read_split_pct,
  read_view_mode,
  write_last_scan_stats,
} from "./storage";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("theme and density", () => {
  it.each([
    [null, "system"],
    ["blue", "system"],
    ["dark", "dark"],
    ["light", "light"],
  ])("stored theme %s reads %s and is written back", (stored, theme) => {
    if (stored !== null) localStorage.setItem(KEYS.theme, stored);
    expect(load_theme()).toBe(theme);
    expect(localStorage.getItem(KEYS.theme)).toBe(theme);
  });

  it.each([
    ["tight", "comfortable"],
    ["compact", "compact"],
  ])("stored density %s reads %s and is written back", (stored, density) => {
    localStorage.setItem(KEYS.density, stored);
    expect(load_density()).toBe(density);
    expect(localStorage.getItem(KEYS.density)).toBe(density);
  });
});

describe("last-scan stats", () => {
  const good = { groups: 3, filesScanned: 9, dismissed: 0, atUnix: 1700000000 };
  it.each<[string, string, object]>([
    ["malformed text", "{not json", {}],
    ["null", "null", {}],
    ["an array", "[1,2]", {}],
    ["a number", "5", {}],
    ["a good entry", JSON.stringify({ "/p": good }), { "/p": good }],
    ["groups as text dropped", JSON.stringify({ "/p": { ...good, groups: "1" }, "/q": good }), { "/q": good }],
    ["filesScanned null kept", JSON.stringify({ "/p": { ...good, filesScanned: null } }), { "/p": { ...good, filesScanned: null } }],
    ["filesScanned missing dropped", JSON.stringify({ "/p": { groups: 1, dismissed: 0, atUnix: 1 } }), {}],
    ["entry not an object dropped", JSON.stringify({ "/p": 7 }), {}],
  ])("%s", (_name, stored, expected) => {
    localStorage.setItem(KEYS.last_scan_stats, stored);
    expect(read_last_scan_stats()).toEqual(expected);
  });

  it("writing one root keeps the others", () => {
    localStorage.setItem(KEYS.last_scan_stats, JSON.stringify({ "/p": good, "/bad": 1 }));
    write_last_scan_stats("/q", { ...good, groups: 7 });
    expect(JSON.parse(localStorage.getItem(KEYS.last_scan_stats)!)).toEqual({ "/p": good, "/q": { ...good, groups: 7 } });
  });

  it("a storage that throws reads defaults and drops writes", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(load_theme()).toBe("system");
    expect(load_density()).toBe("comfortable");
    expect(read_last_scan_stats()).toEqual({});
    expect(() => write_last_scan_stats("/p", good)).not.toThrow();
  });
});

describe("review list keys", () => {
  it.each<[string | null, number]>([
    [null, 55],
    ["", 55],
    ["25", 25],
    ["80", 80],
    ["24.9", 55],
    ["81", 55],
    ["62.5", 62.5],
    ["wide", 55],
  ])("split %s reads %d", (stored, pct) => {
    if (stored !== null) localStorage.setItem(KEYS.split_pct, stored);
    expect(read_split_pct()).toBe(pct);
  });

  it.each<[string, string | null, string]>([
    ["groups", null, "contact"],
    ["groups", "ledger", "ledger"],
    ["groups", "grid", "contact"],
    ["removals", null, "ledger"],
    ["removals", "series", "series"],
    ["removals", "Ledger", "ledger"],
  ])("%s view mode %s reads %s", (tab, stored, mode) => {
    const key = tab === "groups" ? KEYS.view_groups : KEYS.view_removals;
    if (stored !== null) localStorage.setItem(key, stored);
    expect(read_view_mode(tab as "groups" | "removals")).toBe(mode);
  });

  it.each<[string | null, boolean]>([
    [null, false],
    ["1", true],
    ["0", false],
    ["true", false],
  ])("inspector hidden %s reads %s", (stored, hidden) => {
    if (stored !== null) localStorage.setItem(KEYS.detail_collapsed, stored);
    expect(read_detail_collapsed()).toBe(hidden);
  });
});
