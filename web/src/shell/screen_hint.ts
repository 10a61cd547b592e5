// The screen the page shows, noted in the window's session storage: a page loaded again in the
// same window (after its process died, or a reload) reads it to show the same screen. It lasts as
// long as the window; a read that fails, or a value of no screen, is no hint. A hint only: a page
// that cannot note it rebuilds its screen from the session alone.
import { read_choice, SESSION_KEYS, write_text } from "../util/storage";
import type { ScreenHint } from "./session_restore";

const SCREENS: readonly ScreenHint[] = ["picker", "scan", "review", "plan", "recovery"];

export function read_screen_hint(): ScreenHint | null {
  return read_choice(SESSION_KEYS.screen, SCREENS, null, "session");
}

export function write_screen_hint(screen: ScreenHint): void {
  write_text(SESSION_KEYS.screen, screen, "session");
}
