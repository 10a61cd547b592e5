// Modal dialogs. While one is open the focus stays inside it: it moves in when the dialog opens,
// Tab and Shift+Tab cycle through the dialog's own controls, Escape closes the topmost dialog, no
// Enter or Space reaches a control behind it, and closing gives the focus back to what opened it.
// Every dialog of the page goes through `use_dialog`, so they all behave the same way.
import { onCleanup, onMount } from "solid-js";

export interface DialogOptions {
  /** The dialog's own element (the one with role "dialog"). */
  element(): HTMLElement | undefined;
  close(): void;
  /** The control that takes the focus on opening; without one the dialog itself does. */
  initial?(): HTMLElement | undefined;
  /**
   * The control that gets the focus back on closing, when it is known: a dialog that opens after
   * a command answered cannot take it from the focus, which left its opener while it was disabled.
   */
  opener?(): HTMLElement | undefined;
}

interface OpenDialog {
  element: HTMLElement;
  close(): void;
  opener: HTMLElement | null;
}

const open_dialogs: OpenDialog[] = [];

const FOCUSABLE =
  "a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

/** The controls inside a dialog that Tab visits, in document order. */
export function tab_stops(element: HTMLElement): HTMLElement[] {
  return Array.from(element.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (control) => !control.hidden && control.getAttribute("aria-hidden") !== "true" && !control.closest("[inert]"),
  );
}

/** The dialog on top, if any is open. */
export function top_dialog(): HTMLElement | null {
  return open_dialogs[open_dialogs.length - 1]?.element ?? null;
}

function inside(dialog: OpenDialog, target: EventTarget | null): boolean {
  return target instanceof Node && dialog.element.contains(target);
}

function move_tab(dialog: OpenDialog, event: KeyboardEvent): void {
  const stops = tab_stops(dialog.element);
  const active = document.activeElement;
  if (stops.length === 0) {
    event.preventDefault();
    dialog.element.focus();
    return;
  }
  const at = stops.indexOf(active as HTMLElement);
  let next: HTMLElement | null = null;
  if (at === -1) next = event.shiftKey ? stops[stops.length - 1] : stops[0];
  else if (event.shiftKey && at === 0) next = stops[stops.length - 1];
  else if (!event.shiftKey && at === stops.length - 1) next = stops[0];
  if (next) {
    event.preventDefault();
    next.focus();
  }
}

// Listens before anything else on the page so that the dialog on top sees keys first.
function on_key(event: KeyboardEvent): void {
  const dialog = open_dialogs[open_dialogs.length - 1];
  if (!dialog) return;
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopImmediatePropagation();
    dialog.close();
  } else if (event.key === "Tab") {
    move_tab(dialog, event);
  } else if ((event.key === "Enter" || event.key === " ") && event.target !== document.body && !inside(dialog, event.target)) {
    // A control behind the dialog never acts.
    event.preventDefault();
    event.stopImmediatePropagation();
  }
}

function on_focus_in(event: FocusEvent): void {
  const dialog = open_dialogs[open_dialogs.length - 1];
  if (dialog && !inside(dialog, event.target)) dialog.element.focus();
}

function listen(on: boolean): void {
  if (on) {
    document.addEventListener("keydown", on_key, true);
    document.addEventListener("focusin", on_focus_in, true);
  } else {
    document.removeEventListener("keydown", on_key, true);
    document.removeEventListener("focusin", on_focus_in, true);
  }
}

/** Makes the component's dialog modal for the keyboard while it is mounted. */
export function use_dialog(options: DialogOptions): void {
  let entry: OpenDialog | null = null;
  onMount(() => {
    const element = options.element();
    if (!element) return;
    if (!element.hasAttribute("tabindex")) element.tabIndex = -1;
    const active = document.activeElement;
    entry = {
      element,
      close: () => options.close(),
      opener: options.opener?.() ?? (active instanceof HTMLElement && active !== document.body ? active : null),
    };
    if (open_dialogs.length === 0) listen(true);
    open_dialogs.push(entry);
    (options.initial?.() ?? element).focus();
  });
  onCleanup(() => {
    if (!entry) return;
    const at = open_dialogs.indexOf(entry);
    if (at !== -1) open_dialogs.splice(at, 1);
    if (open_dialogs.length === 0) listen(false);
    const focus_left = document.activeElement === document.body || entry.element.contains(document.activeElement);
    const below = open_dialogs[open_dialogs.length - 1];
    if (entry.opener?.isConnected && focus_left && (!below || below.element.contains(entry.opener))) {
      entry.opener.focus();
    } else if (below && focus_left) {
      below.element.focus();
    }
  });
}
