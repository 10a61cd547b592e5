// The screen the page shows, noted in the window's session storage: a page loaded again in the
// same window (after its process died, or a reload) reads it to show the same screen. It lasts as
// long as the window; a read that fails, or a value of no screen, is no hint.
import type { ScreenHint } from "./session_restore";

const KEY = "brevalith:screen";
const SCREENS: readonly ScreenHint[] = ["picker", "scan", "review", "plan", "recovery"];

function session_store(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function read_screen_hint(): ScreenHint | null {
  try {
    const value = session_store()?.getItem(KEY) ?? null;
    return SCREENS.includes(value as ScreenHint) ? (value as ScreenHint) : null;
  } catch {
    return null;
  }
}

export function write_screen_hint(screen: ScreenHint): void {
  try {
    session_store()?.setItem(KEY, screen);
  } catch {
    // A hint only: a page that cannot note it rebuilds its screen from the session alone.
  }
}
