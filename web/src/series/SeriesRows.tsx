// The series view's sections, built only near the part of the list in sight: a thousand series
// cost a frame no more than a screenful does, and scrolling builds the sections it reaches. The
// list scrolls with the whole view (its parameter row above it scrolls away as before); sections
// are measured once drawn, and a section not drawn yet counts as tall as the first one measured.
//
// The built sections sit in one pane the height of the view, which follows the scroll position
// and is a layer of its own; the list's full height is an empty block that paints nothing. The
// web view tiles a scrolled layer only where it paints, and creates the tiles beyond the view one
// ring per frame: with the sections painted into the scrolled list, the frames after the first
// screenful and after a jump each drew a ring of empty list. A pane as tall as the view is tiled
// whole in the frame that first paints it.
import { createVirtualizer, defaultRangeExtractor, measureElement as measure_row } from "@tanstack/solid-virtual";
import { createEffect, createSignal, For, on, onCleanup, onMount, type JSX } from "solid-js";

/** A section's height until one has been measured: its head and one strip of frames. */
export const SECTION_ESTIMATE = 250;
/**
 * Sections built beyond each edge of the view: Tab moves the focus into the next section (and the
 * browser scrolls it in) before it would run out of built sections.
 */
export const SECTION_OVERSCAN = 2;

export interface SeriesRowsProps {
  count: number;
  /** The element that scrolls; the list sits somewhere inside it. */
  scroller: HTMLElement;
  /** Changes whenever what sits above the list in the scroller may have changed height. */
  above(): unknown;
  /** The section shown at a position. */
  children(index: () => number): JSX.Element;
}

export function SeriesRows(props: SeriesRowsProps) {
  let body!: HTMLDivElement;
  // How far the list starts below the top of the scrolled content.
  const [margin, set_margin] = createSignal(0);
  const [estimate, set_estimate] = createSignal(SECTION_ESTIMATE);
  let calibrated = false;
  // The section holding the keyboard focus stays built while it is scrolled out of sight, so that
  // the focus is not lost and Tab goes on from where it was.
  let focused: number | null = null;
  const virtualizer = createVirtualizer({
    get count() {
      return props.count;
    },
    getScrollElement: () => props.scroller,
    get estimateSize() {
      const height = estimate();
      return () => height;
    },
    get scrollMargin() {
      return margin();
    },
    overscan: SECTION_OVERSCAN,
    rangeExtractor: (range) => {
      const indexes = defaultRangeExtractor(range);
      if (focused === null || focused >= range.count || indexes.includes(focused)) return indexes;
      return [...indexes, focused].sort((a, b) => a - b);
    },
    // The first section measured sets the height of every section not drawn yet, so that the
    // scroll bar is true and a jump to the end lands on the last series.
    measureElement: (element, entry, instance) => {
      const height = measure_row(element, entry, instance);
      if (!calibrated && height > 0) {
        calibrated = true;
        if (height !== estimate()) queueMicrotask(() => set_estimate(height));
      }
      return height;
    },
  });
  createEffect(
    on(
      estimate,
      () => {
        virtualizer.measure();
        for (const row of body.children) virtualizer.measureElement(row as HTMLElement);
      },
      { defer: true },
    ),
  );

  const measure_margin = () => {
    if (!body.isConnected) return;
    const top = body.getBoundingClientRect().top - props.scroller.getBoundingClientRect().top;
    set_margin(Math.max(0, Math.round(top + props.scroller.scrollTop - props.scroller.clientTop)));
  };
  onMount(() => {
    measure_margin();
    if (typeof ResizeObserver === "undefined") return;
    // A narrower view can wrap the parameter row above the list.
    const observer = new ResizeObserver(measure_margin);
    observer.observe(props.scroller);
    onCleanup(() => observer.disconnect());
  });
  createEffect(on(props.above, measure_margin, { defer: true }));

  // The scroll position and the view's height, for the pane.
  const [offset, set_offset] = createSignal(props.scroller.scrollTop);
  const [view_height, set_view_height] = createSignal(props.scroller.clientHeight);
  onMount(() => {
    const scrolled = () => set_offset(props.scroller.scrollTop);
    props.scroller.addEventListener("scroll", scrolled, { passive: true });
    onCleanup(() => props.scroller.removeEventListener("scroll", scrolled));
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => set_view_height(props.scroller.clientHeight));
    observer.observe(props.scroller);
    onCleanup(() => observer.disconnect());
  });
  // Where the pane starts in the list: at the top of the view, but never above the list's start
  // nor past its end. It is as tall as the part of the list in sight (the rows above the list take
  // the rest of the view until they scroll away), so that none of it lies out of sight.
  const pane_top = () => {
    const room = Math.max(0, virtualizer.getTotalSize() - view_height());
    return Math.min(room, Math.max(0, offset() - margin()));
  };
  const pane_height = () =>
    Math.max(0, Math.min(view_height() - Math.max(0, margin() - offset()), virtualizer.getTotalSize() - pane_top()));

  return (
    <div
      class="series-rows"
      ref={body}
      style={{ height: `${virtualizer.getTotalSize()}px` }}
      onFocusIn={(event) => {
        const row = (event.target as HTMLElement).closest<HTMLElement>(".series-row");
        focused = row ? Number(row.dataset.index) : null;
      }}
      onFocusOut={(event) => {
        if (!body.contains(event.relatedTarget as Node | null)) focused = null;
      }}
    >
      <div
        class="series-pane"
        style={{ height: `${pane_height()}px`, transform: `translateY(${pane_top()}px)` }}
      >
        <For each={virtualizer.getVirtualItems()}>
          {(item) => (
            <div
              class="series-row"
              data-index={item.index}
              ref={(element) => queueMicrotask(() => virtualizer.measureElement(element))}
              style={{ transform: `translateY(${item.start - margin() - pane_top()}px)` }}
            >
              {props.children(() => item.index)}
            </div>
          )}
        </For>
      </div>
    </div>
  );
}
