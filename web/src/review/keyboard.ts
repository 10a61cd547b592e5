// The review screen's keyboard map. One handler reads the screen as it is at the key press and
// answers whether the key acted (the caller then stops its default action). Escape is not here:
// Help, the rule preview and focus mode are modal dialogs, which take Escape before this handler
// sees it and close themselves.
import type { ViewMode } from "../util/storage";

export interface KeyContext {
  active: boolean;
  help_open: boolean;
  /** The rule preview is open. */
  modal_open: boolean;
  /** A comparison or full-size overlay is open (it handles its own keys). */
  overlay_open: boolean;
  focus_open: boolean;
  series_view: boolean;
  /** A group is open in the inspector, and whether it is dismissed. */
  group: { dismissed: boolean; members: number } | null;
  open_help(): void;
  set_view_mode(mode: ViewMode): void;
  toggle_focus(): void;
  next(): void;
  previous(): void;
  next_unresolved(): void;
  undo(): void;
  redo(): void;
  dismiss(dismiss: boolean): void;
  /** Inspector: member n (1-based, shown order) toggles Remove. */
  toggle_remove(n: number): void;
  toggle_keep(): void;
  pin(): void;
  /** Focus mode: member n of the focus order toggles Keep. */
  focus_keep(n: number): void;
  accept(): void;
}

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
}

const MODES: Record<string, ViewMode> = { "1": "contact", "2": "ledger", "3": "lighttable", "4": "series" };

/** Whether a key's target is a field that takes text (a text input, a text area, a select). */
export function in_text_field(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  const tag = element.tagName;
  if (tag === "INPUT") {
    // A checkbox or a button-like input takes no text.
    const type = (element as HTMLInputElement).type;
    return !["checkbox", "radio", "button", "submit", "reset", "range", "color"].includes(type);
  }
  return tag === "TEXTAREA" || tag === "SELECT" || element.isContentEditable === true;
}

function on_button(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  if (element.tagName === "INPUT") return ["checkbox", "radio", "button", "submit"].includes((element as HTMLInputElement).type);
  return element.tagName === "BUTTON" || element.tagName === "A" || element.getAttribute?.("role") === "button";
}

/** Acts on one key press; answers true when it did. */
export function handle_review_key(event: KeyInput, ctx: KeyContext): boolean {
  if (!ctx.active) return false;
  const modifier = event.ctrlKey || event.metaKey || event.altKey;
  const key = event.key;

  if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && MODES[key]) {
    ctx.set_view_mode(MODES[key]);
    return true;
  }
  const typing =
    modifier || in_text_field(event.target) || ctx.overlay_open || ctx.help_open || ctx.modal_open;
  if (typing) return false;

  if (key === "?") {
    ctx.open_help();
    return true;
  }
  if (ctx.series_view) {
    if (key === "z") ctx.undo();
    else if (key === "Z") ctx.redo();
    else return false;
    return true;
  }
  if (key === "f" || key === "F") {
    ctx.toggle_focus();
    return true;
  }
  switch (key) {
    case "j":
      ctx.next();
      return true;
    case "k":
      ctx.previous();
      return true;
    case "Enter":
      if (on_button(event.target)) return false;
      ctx.next_unresolved();
      return true;
    case "z":
      ctx.undo();
      return true;
    case "Z":
      ctx.redo();
      return true;
  }
  const group = ctx.group;
  if (!group) return false;
  if (key === "d" || key === "D") {
    const dismiss = key === "d";
    if (dismiss === group.dismissed) return false;
    ctx.dismiss(dismiss);
    return true;
  }
  if (group.dismissed) return false;
  if (/^[1-9]$/.test(key)) {
    const n = Number(key);
    if (n > group.members) return false;
    if (ctx.focus_open) ctx.focus_keep(n);
    else ctx.toggle_remove(n);
    return true;
  }
  if (key === " ") {
    if (on_button(event.target)) return false;
    if (ctx.focus_open) ctx.accept();
    else ctx.toggle_keep();
    return true;
  }
  if (key === "p" && !ctx.focus_open) {
    ctx.pin();
    return true;
  }
  return false;
}
