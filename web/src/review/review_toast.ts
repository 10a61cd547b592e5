// The review screen's toast: one short text at a time, each new one replacing the one shown.
import { createSignal, onCleanup } from "solid-js";
import { TOAST_MS } from "./view_state";

export function create_review_toast() {
  const [toast_text, set_toast_text] = createSignal<string | null>(null);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));

  /** Shows a text for 4.5 s, replacing the toast shown. */
  function toast(text: string): void {
    clearTimeout(timer);
    set_toast_text(text);
    timer = setTimeout(() => set_toast_text(null), TOAST_MS);
  }

  return { toast_text, toast };
}

export type ReviewToast = ReturnType<typeof create_review_toast>;
