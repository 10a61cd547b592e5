// The modal dialog helper: focus in on opening, Tab kept inside, Escape closing the topmost,
// nothing behind acting on Enter, and the focus back on the opener.
import { createSignal, Show } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { test_container } from "../testing/test_container";
import { top_dialog, use_dialog } from "./dialog";

const page = test_container();

function Dialog(props: { name: string; on_close(): void; first?: boolean }) {
  let element: HTMLDivElement | undefined;
  let first: HTMLButtonElement | undefined;
  use_dialog({ element: () => element, close: () => props.on_close(), initial: props.first ? () => first : undefined });
  return (
    <div ref={element} role="dialog" aria-modal="true" aria-label={props.name}>
      <button type="button" ref={first}>{`${props.name} first`}</button>
      <button type="button" disabled>
        disabled
      </button>
      <button type="button">{`${props.name} last`}</button>
    </div>
  );
}

function mount(first = true) {
  const [open, set_open] = createSignal(false);
  const behind = vi.fn();
  page.render(() => (
    <>
      <button type="button" class="opener" onClick={() => set_open(true)} onKeyDown={behind}>
        Open
      </button>
      <Show when={open()}>
        <Dialog name="One" first={first} on_close={() => set_open(false)} />
      </Show>
    </>
  ));
  const opener = page.root.querySelector<HTMLButtonElement>(".opener")!;
  opener.focus();
  opener.click();
  return { open, opener, behind };
}

const key = (target: EventTarget, name: string, shiftKey = false) => {
  const event = new KeyboardEvent("keydown", { key: name, shiftKey, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
};
const focused = () => document.activeElement?.textContent ?? document.activeElement?.getAttribute("aria-label");

describe("use_dialog", () => {
  it("moves the focus in on opening, to the chosen control or to the dialog itself", () => {
    mount(true);
    expect(focused()).toBe("One first");
    page.unmount();
    mount(false);
    expect(document.activeElement?.getAttribute("role")).toBe("dialog");
    expect(top_dialog()?.getAttribute("aria-label")).toBe("One");
  });

  it.each([
    ["Tab from the last control", "One last", false, "One first"],
    ["Shift+Tab from the first control", "One first", true, "One last"],
  ])("%s wraps round inside the dialog", (_name, from, shift, to) => {
    mount();
    const start = [...page.root.querySelectorAll("button")].find((b) => b.textContent === from)!;
    start.focus();
    const event = key(start, "Tab", shift);
    expect(event.defaultPrevented).toBe(true);
    expect(focused()).toBe(to);
  });

  it("keeps the focus from going behind the dialog", () => {
    const { opener } = mount();
    opener.focus();
    expect(page.root.querySelector("[role=dialog]")!.contains(document.activeElement)).toBe(true);
  });

  it("stops Enter aimed at a control behind the dialog", () => {
    const { opener, behind } = mount();
    const event = key(opener, "Enter");
    expect(event.defaultPrevented).toBe(true);
    expect(behind).not.toHaveBeenCalled();
  });

  it("closes on Escape and gives the focus back to the opener", () => {
    const { open, opener } = mount();
    const escape = key(document.activeElement!, "Escape");
    expect(escape.defaultPrevented).toBe(true);
    expect(open()).toBe(false);
    expect(document.activeElement).toBe(opener);
    expect(top_dialog()).toBeNull();
    // With no dialog open, keys pass as before.
    expect(key(opener, "Escape").defaultPrevented).toBe(false);
  });

  it("closes only the topmost of two dialogs", () => {
    const [second, set_second] = createSignal(true);
    const first_closed = vi.fn();
    page.render(() => (
      <>
        <Dialog name="Lower" first on_close={first_closed} />
        <Show when={second()}>
          <Dialog name="Upper" first on_close={() => set_second(false)} />
        </Show>
      </>
    ));
    expect(focused()).toBe("Upper first");
    key(document.activeElement!, "Escape");
    expect(second()).toBe(false);
    expect(first_closed).not.toHaveBeenCalled();
    expect(page.root.querySelector("[aria-label=Lower]")!.contains(document.activeElement)).toBe(true);
  });
});
