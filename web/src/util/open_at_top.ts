// A report that opens inside a screen the person has scrolled (the run report after a long plan,
// say) opens at its top: its heading in view, not wherever the screen was left.
import { onMount } from "solid-js";

/**
 * Use as an element's ref: once the element is drawn its top is brought to the top of the
 * scrolling area that holds it, and, with `focus`, it takes the focus (a control that opened it
 * may be gone with what it replaced) without scrolling again.
 */
export function open_at_top(options: { focus?: boolean } = {}) {
  return (element: HTMLElement) => {
    onMount(() => {
      element.scrollIntoView?.({ block: "start" });
      if (options.focus) element.focus({ preventScroll: true });
    });
  };
}
