// A fresh element in the document for each test to render a screen into. After each test what was
// rendered there is disposed of, the element removed, and the bridge, timers, spies and stubbed
// globals put back, so that no test sees what the one before it left.
import { afterEach, beforeEach, vi } from "vitest";
import type { JSX } from "solid-js";
import { render } from "solid-js/web";
import { set_transport } from "../native/bridge";

export interface TestContainer {
  /** This test's element. */
  readonly root: HTMLDivElement;
  /** Renders into this test's element; what it renders is disposed of after the test at the latest. */
  render(code: () => JSX.Element): void;
  /** Disposes of everything rendered so far, as closing the screen would. */
  unmount(): void;
  /** The text the element shows. */
  text(): string;
}

/** Call at the top of a test file (or a describe block): the hooks hold for every test in it. */
export function test_container(): TestContainer {
  let root: HTMLDivElement | null = null;
  let disposers: (() => void)[] = [];
  const unmount = () => {
    const now = disposers;
    disposers = [];
    for (const dispose of now) dispose();
  };
  beforeEach(() => {
    root = document.createElement("div");
    document.body.append(root);
  });
  afterEach(() => {
    unmount();
    root?.remove();
    root = null;
    set_transport(null);
    // The screen the page noted lasts as long as the window: a test's is not the next one's.
    sessionStorage.clear();
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
  const container: TestContainer = {
    get root() {
      if (!root) throw new Error("the test container exists only while a test runs");
      return root;
    },
    render(code) {
      disposers.push(render(code, container.root));
    },
    unmount,
    text: () => container.root.textContent ?? "",
  };
  return container;
}

class NoResize {
  observe() {}
  disconnect() {}
  unobserve() {}
}

/** Stands in a ResizeObserver that never reports, for screens jsdom cannot measure; put back after the test. */
export function no_resize_observer(): void {
  vi.stubGlobal("ResizeObserver", NoResize);
}
