// A window's layout and ResizeObserver for lists whose rows grow to hold their text, in jsdom
// (which lays nothing out): a test says how tall each element is drawn, and the observer reports
// as a browser's does, so a list that waits for a report that never comes is caught.
import { vi } from "vitest";

/** How tall an element is drawn, from what it holds now; 0 for what the test does not lay out. */
export type HeightOf = (element: HTMLElement) => number;

let height_of: HeightOf = () => 0;

/**
 * A ResizeObserver that reports as a browser's does: an element once when it is first observed,
 * then only when its size differs from the size last reported for it. Reports wait for `flush`,
 * as a browser's wait for the next frame.
 */
export class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  private readonly reported = new Map<Element, number>();
  constructor(private readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.all.push(this);
  }
  /** Observing an element again, as observing it anew, makes it reported once more. */
  observe(element: Element) {
    this.reported.set(element, -1);
  }
  unobserve(element: Element) {
    this.reported.delete(element);
  }
  disconnect() {
    this.reported.clear();
  }
  /** One frame: every observer reports the elements whose size changed since their last report; answers whether any did. */
  static flush(): boolean {
    let any = false;
    for (const observer of FakeResizeObserver.all) {
      const entries: ResizeObserverEntry[] = [];
      for (const [element, last] of observer.reported) {
        const height = element.isConnected ? height_of(element as HTMLElement) : 0;
        if (height === last) continue;
        observer.reported.set(element, height);
        const box = [{ blockSize: height, inlineSize: 0 }];
        entries.push({ target: element, borderBoxSize: box, contentBoxSize: box } as unknown as ResizeObserverEntry);
      }
      if (entries.length === 0) continue;
      any = true;
      observer.callback(entries, observer as unknown as ResizeObserver);
    }
    return any;
  }

  /** Frames until nothing more is reported, as a window settles after a change. */
  static settle(max_frames = 10) {
    for (let frame = 0; frame < max_frames; frame += 1) if (!FakeResizeObserver.flush()) return;
    throw new Error(`sizes still reported after ${max_frames} frames`);
  }
}

/**
 * Lays elements out `height` tall (as both their box and their offsetHeight) and stands the fake
 * observer in for the window's; the test container puts both back after the test.
 */
export function lay_out(height: HeightOf): void {
  height_of = height;
  FakeResizeObserver.all = [];
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const h = height_of(this);
    return { x: 0, y: 0, top: 0, left: 0, right: 0, bottom: h, width: 0, height: h, toJSON: () => ({}) } as DOMRect;
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return height_of(this);
  });
}
