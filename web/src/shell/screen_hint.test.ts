// The screen the page notes for a page loaded again in the same window: kept in the window's
// session storage, never in local storage (which would carry it into the next window).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { read_screen_hint, write_screen_hint } from "./screen_hint";
import { SESSION_KEYS } from "../util/storage";

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => vi.restoreAllMocks());

describe("the screen hint", () => {
  it.each<[string | null, string | null]>([
    [null, null],
    ["review", "review"],
    ["recovery", "recovery"],
    ["Review", null],
    ["", null],
    ["about", null],
  ])("noted %s reads %s", (stored, hint) => {
    if (stored !== null) sessionStorage.setItem(SESSION_KEYS.screen, stored);
    expect(read_screen_hint()).toBe(hint);
  });

  it("is written to the window's session storage alone, and read from there alone", () => {
    write_screen_hint("plan");
    expect(sessionStorage.getItem(SESSION_KEYS.screen)).toBe("plan");
    expect(localStorage.length).toBe(0);
    sessionStorage.clear();
    localStorage.setItem(SESSION_KEYS.screen, "plan");
    expect(read_screen_hint()).toBeNull();
  });

  it("a storage that throws is no hint, and a refused note is dropped", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(() => write_screen_hint("review")).not.toThrow();
    expect(read_screen_hint()).toBeNull();
  });
});
