// Keys the person types into a text field of the review (the search box, the Folders bar's path)
// stay with that field until the person moves elsewhere (a pointer press, or Tab to another
// control). A field can lose the focus under the person's fingers without their doing: the page
// redraws around it, the field is drawn anew, or a key waits in the window's queue while the focus
// moves. Such a key then arrives at the page's body, where the review's shortcuts would take it
// ("1" marking a photo Remove). This guard, listening before every other key handler, gives the key
// back to the field instead: the focus returns to it (or to the field drawn in its place, found by
// its accessible name), a typed character is put in at the caret, and any other key is handed to
// the field's own handlers. The review never sees it.
import { in_text_field } from "./keyboard";

type TextField = HTMLInputElement | HTMLTextAreaElement;

/** A field that takes typed text (not a select, whose keys choose an option). */
const takes_text = (target: EventTarget | null): target is TextField =>
  in_text_field(target) && (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement);

/** Whether a key, with its modifiers, types a character. */
const types_a_character = (event: KeyboardEvent) =>
  event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;

const lands_nowhere = (target: EventTarget | null) =>
  target === null || target === document.body || target === document.documentElement || target === document;

/** Puts `text` in place of the field's selection, as typing it would, and tells the page. */
function type_into(field: TextField, text: string): void {
  const end = field.selectionEnd ?? field.value.length;
  const start = field.selectionStart ?? end;
  field.setRangeText(text, start, end, "end");
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

function erase_before_caret(field: TextField): void {
  const end = field.selectionEnd ?? field.value.length;
  const start = field.selectionStart ?? end;
  if (start === end && start === 0) return;
  field.setRangeText("", start === end ? start - 1 : start, end, "end");
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

/**
 * Watches the text fields inside `root` while `active` holds; answers the function that stops.
 * Installed before the review's own key handler, so that it sees every key first.
 */
export function guard_typing(root: () => HTMLElement | undefined, active: () => boolean): () => void {
  // The field the person is typing in, and its accessible name (to find a field drawn anew).
  let typing: { field: TextField; name: string | null } | null = null;

  const field_now = (): TextField | null => {
    if (typing === null) return null;
    if (typing.field.isConnected) return typing.field;
    const name = typing.name;
    if (name === null) return null;
    const label = JSON.stringify(name);
    return root()?.querySelector<TextField>(`input[aria-label=${label}], textarea[aria-label=${label}]`) ?? null;
  };

  const on_key = (event: KeyboardEvent) => {
    const target = event.target;
    if (takes_text(target)) {
      typing = root()?.contains(target) ? { field: target, name: target.getAttribute("aria-label") } : null;
      return;
    }
    if (typing === null || !active() || !lands_nowhere(target)) return;
    const field = field_now();
    if (field === null || field.disabled) {
      typing = null;
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    typing.field = field;
    field.focus();
    if (types_a_character(event)) type_into(field, event.key);
    else if (event.key === "Backspace" && !event.ctrlKey && !event.metaKey && !event.altKey) erase_before_caret(field);
    else {
      // Enter, Escape and the like: the field's own handlers decide.
      field.dispatchEvent(
        new KeyboardEvent("keydown", {
          key: event.key,
          code: event.code,
          ctrlKey: event.ctrlKey,
          metaKey: event.metaKey,
          altKey: event.altKey,
          shiftKey: event.shiftKey,
          bubbles: true,
          cancelable: true,
        }),
      );
    }
  };
  // The person moved elsewhere: keys are theirs to aim again.
  const on_pointer = () => {
    typing = null;
  };
  const on_focus = (event: FocusEvent) => {
    if (typing !== null && event.target !== typing.field && !lands_nowhere(event.target)) typing = null;
  };

  document.addEventListener("keydown", on_key, true);
  document.addEventListener("pointerdown", on_pointer, true);
  document.addEventListener("focusin", on_focus, true);
  return () => {
    document.removeEventListener("keydown", on_key, true);
    document.removeEventListener("pointerdown", on_pointer, true);
    document.removeEventListener("focusin", on_focus, true);
  };
}
