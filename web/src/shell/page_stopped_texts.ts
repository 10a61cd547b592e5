// The page's words for a page loaded again after its process stopped.
import type { PageStopReason } from "../native/session_records";

export const STOPPED_TITLE = "This window's page stopped";

/** What happened, by the reason the web view gave. */
export function stopped_sentence(reason: PageStopReason): string {
  switch (reason) {
    case "memory":
      return "The page inside this window went over its memory limit and was stopped, so it was loaded again.";
    case "ended":
      return "The page inside this window was ended, so it was loaded again.";
    case "crashed":
      return "The page inside this window crashed, so it was loaded again.";
  }
}

/** After the likely cause the shell names (a full disk). */
export const FREE_SPACE = "Free some space on it, or the page may stop again.";

export const STOPPED_KEPT = "Quendry itself kept running: your library, review, marks and any plan are as you left them.";

export const STOPPED_DISMISS = "Dismiss";
