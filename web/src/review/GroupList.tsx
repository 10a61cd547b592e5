// The Groups tab's list in its three styles: ledger, contact sheet and light table. Each is a
// virtual list; rows come from the row cache, and every render asks it for the windows of the
// positions it shows.
import { createVirtualizer } from "@tanstack/solid-virtual";
import type { VirtualItem } from "@tanstack/solid-virtual";
import { createEffect, createMemo, createSignal, For, type JSX, Match, on, onCleanup, onMount, Show, Switch } from "solid-js";
import type { ViewMode } from "../util/storage";
import type { WindowRow } from "./group_window";
import { bytes, copies_text, DismissalBadge, hamming_class, rail_kind, Seal, SortHeader } from "./list_parts";
import type { UnsavedDismissal } from "../native/review_records";
import type { GroupRows } from "./group_rows";
import type { ListView } from "./list_view";
import type { ReviewSelection } from "./review_selection";
import { ThumbTile } from "./ThumbTile";
import { contract_word, light_table_columns, mosaic_cells } from "./view_state";
import { row_style, VirtualBody } from "./virtual_body";

export const LEDGER_ROW = 34;
export const LEDGER_OVERSCAN = 24;
export const CONTACT_ROW = { comfortable: 96, compact: 72 } as const;
export const CONTACT_OVERSCAN = 5;
export const CARD_ROW = 300;
export const CARD_OVERSCAN = 2;
export const LEDGER_MIN_WIDTH = 784;

function document_density(): "comfortable" | "compact" {
  return document.documentElement.dataset.density === "compact" ? "compact" : "comfortable";
}

/** The density attribute of the document, followed as it changes. */
function use_density() {
  const [density, set_density] = createSignal(document_density());
  onMount(() => {
    const observer = new MutationObserver(() => set_density(document_density()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-density"] });
    onCleanup(() => observer.disconnect());
  });
  return density;
}

function row_at(list: GroupListParts, position: number): WindowRow | undefined {
  list.rows.rows_version();
  return list.rows.row_cache.get(position);
}

/** What the list reads and calls: its rows, the view's sort, the open group, unsaved dismissals. */
export interface GroupListParts {
  rows: GroupRows;
  view: ListView;
  selection: ReviewSelection;
  /** The change of a group's dismissal that the library's file does not hold, if any. */
  unsaved_of(group_id: number): UnsavedDismissal | null;
}

interface StyleProps {
  list: GroupListParts;
}

function Loading() {
  return <span class="row-loading muted">loading…</span>;
}

/**
 * One group's row of the ledger or the contact sheet: selected when its group is open, opening it
 * on a click, "loading…" until its window arrives. The row is looked up once per change of the
 * cache, so a window arriving touches only the rows whose group changed.
 */
function GroupRow(props: {
  list: GroupListParts;
  item: VirtualItem;
  height: number;
  class: string;
  /** Shows the rail and names its kind in `data-rail` (the contact sheet). */
  rail?: boolean;
  children(row: () => WindowRow): JSX.Element;
}) {
  const list = props.list;
  const row = createMemo(() => row_at(list, props.item.index));
  const selected = () => row() !== undefined && row()!.groupId === list.selection.selected();
  return (
    <div
      class={`list-row ${props.class}${selected() ? " selected" : ""}`}
      data-position={props.item.index}
      data-rail={props.rail && row() ? rail_kind(row()!, list.selection.selected()) : undefined}
      style={row_style(props.item, props.height)}
      onClick={() => {
        const shown = row();
        if (shown) void list.selection.open_group(shown.groupId, props.item.index);
      }}
    >
      <Show when={props.rail}>
        <span class="rail" />
      </Show>
      <Show when={row()} fallback={<Loading />}>
        {(shown) => props.children(shown)}
      </Show>
    </div>
  );
}

const perceptual_word = (row: WindowRow) => (row.perceptualTier === "LooksIdentical" ? "identical" : "similar");

function LedgerRow(props: { row: WindowRow; list: GroupListParts }) {
  const r = () => props.row;
  return (
    <>
      <span class="c-group">#{r().groupId}</span>
      <span class="c-tier">
        <span class={`badge ${r().contractTier === "Verified" ? "badge-verified" : "badge-similar"}`}>
          {contract_word(r().contractTier)}
        </span>
        {/* The look only adds a word when it differs from the tier's ("verified identical"). */}
        <Show when={perceptual_word(r()) !== contract_word(r().contractTier)}>
          <span class="badge">{perceptual_word(r())}</span>
        </Show>
        <DismissalBadge row={r()} unsaved={props.list.unsaved_of(r().groupId)} short />
      </span>
      <span class="c-num">{r().memberCount}</span>
      <span class="c-bytes">{bytes(r().totalBytes)}</span>
      <span class="c-bytes">{bytes(r().wastedBytes)}</span>
      <span class="c-bytes">{bytes(r().largestMemberBytes)}</span>
      <span class="c-num">{r().folderCount}</span>
      <span class="c-num">
        <span
          class={`chip hamming-${hamming_class(r().maxHamming)}`}
          title="Worst perceptual-hash distance — lower is closer"
        >
          Δ{r().maxHamming}
        </span>
      </span>
      <span class="c-num">{r().markedRemoveCount === 0 ? "" : r().markedRemoveCount}</span>
      <span class="c-flag">
        <Show when={r().promoted}>
          <span title="Promoted — byte-verified">✓</span>
        </Show>
      </span>
    </>
  );
}

function Ledger(props: StyleProps) {
  const list = props.list;
  let scroller!: HTMLDivElement;
  const [overflow, set_overflow] = createSignal({ over: false, at_end: false });
  const virtualizer = createVirtualizer({
    get count() {
      return list.rows.visible();
    },
    getScrollElement: () => scroller,
    estimateSize: () => LEDGER_ROW,
    overscan: LEDGER_OVERSCAN,
  });
  const measure_sideways = () => {
    if (!scroller) return;
    const hidden = scroller.scrollWidth - scroller.clientWidth;
    set_overflow({ over: hidden > 1, at_end: scroller.scrollLeft >= hidden - 1 });
  };
  use_list_wiring(list, virtualizer, () => scroller, (p) => p);
  onMount(() => {
    const observer = new ResizeObserver(measure_sideways);
    observer.observe(scroller);
    onCleanup(() => observer.disconnect());
    measure_sideways();
  });
  const on_key = (event: KeyboardEvent) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    event.preventDefault();
    scroller.scrollLeft += event.key === "ArrowLeft" ? -160 : 160;
    measure_sideways();
  };
  return (
    <div class="list-frame">
      <div
        class="list-scroll ledger-scroll"
        ref={scroller}
        tabindex="0"
        aria-label="Ledger columns — scroll sideways with the arrow keys"
        onKeyDown={on_key}
        onScroll={measure_sideways}
      >
        <div class="ledger-inner" style={{ "min-width": `${LEDGER_MIN_WIDTH}px` }}>
          <SortHeader sort={list.view.pending().sort} on_click={(key, shift) => void list.view.sort_click(key, shift)} />
          <VirtualBody items={virtualizer.getVirtualItems()} total_size={virtualizer.getTotalSize()}>
            {(item) => (
              <GroupRow list={list} item={item()} height={LEDGER_ROW} class="ledger-row">
                {(row) => <LedgerRow row={row()} list={list} />}
              </GroupRow>
            )}
          </VirtualBody>
        </div>
      </div>
      <Show when={overflow().over}>
        <div class="ledger-bar small muted">
          <Show
            when={overflow().at_end}
            fallback={
              <>
                <span>The columns continue past the pane edge</span>
                <button type="button" class="link" onClick={() => ((scroller.scrollLeft = scroller.scrollWidth), measure_sideways())}>
                  More columns →
                </button>
              </>
            }
          >
            <span>Showing the last columns</span>
            <button type="button" class="link" onClick={() => ((scroller.scrollLeft = 0), measure_sideways())}>
              ← First columns
            </button>
          </Show>
        </div>
      </Show>
    </div>
  );
}

/** The tiles of a row's representatives, and "+n" for members beyond them. */
function ContactRow(props: { row: WindowRow; list: GroupListParts }) {
  const r = () => props.row;
  const more = () => r().memberCount - r().repItemIds.length;
  return (
    <>
      <Seal row={r()} />
      <span class="strip">
        <For each={r().repItemIds}>{(id) => <ThumbTile item_id={id} class="strip-tile" />}</For>
        <Show when={more() > 0 && r().repItemIds.length > 0}>
          <span class="strip-tile more-tile" title={`${more()} more in this group`}>
            +{more()}
          </span>
        </Show>
      </span>
      <span class="contact-text">
        <span class="contact-wasted">{bytes(r().wastedBytes)}</span>
        <span class="muted small">
          {copies_text(r())} <DismissalBadge row={r()} unsaved={props.list.unsaved_of(r().groupId)} />
        </span>
        <span class="muted small">
          {r().contractTier === "Verified" ? "exact" : "similar"} · {bytes(r().largestMemberBytes)} largest
        </span>
      </span>
    </>
  );
}

function ContactSheet(props: StyleProps) {
  const list = props.list;
  const density = use_density();
  let scroller!: HTMLDivElement;
  const row_height = () => CONTACT_ROW[density()];
  const virtualizer = createVirtualizer({
    get count() {
      return list.rows.visible();
    },
    getScrollElement: () => scroller,
    get estimateSize() {
      const height = row_height();
      return () => height;
    },
    overscan: CONTACT_OVERSCAN,
  });
  createEffect(on(row_height, () => virtualizer.measure(), { defer: true }));
  use_list_wiring(list, virtualizer, () => scroller, (p) => p);
  return (
    <div class="list-frame">
      <div class="list-scroll" ref={scroller} tabindex="-1">
        <SortHeader wrap sort={list.view.pending().sort} on_click={(key, shift) => void list.view.sort_click(key, shift)} />
        <VirtualBody items={virtualizer.getVirtualItems()} total_size={virtualizer.getTotalSize()}>
          {(item) => (
            <GroupRow list={list} item={item()} height={row_height()} class="contact-row" rail>
              {(row) => <ContactRow row={row()} list={list} />}
            </GroupRow>
          )}
        </VirtualBody>
      </div>
    </div>
  );
}

function Card(props: { row: WindowRow; list: GroupListParts; position: number }) {
  const r = () => props.row;
  const mosaic = () => mosaic_cells(r());
  const cells = () => mosaic().cells;
  const more = () => mosaic().more;
  const count = () => cells().length + (more() > 0 ? 1 : 0);
  return (
    <div
      class="card-tile"
      classList={{ selected: r().groupId === props.list.selection.selected() }}
      data-rail={rail_kind(r(), props.list.selection.selected())}
      data-position={props.position}
      onClick={() => void props.list.selection.open_group(r().groupId, props.position)}
    >
      <span class="rail" />
      <div class={`mosaic mosaic-${count()}`}>
        <For each={cells()}>{(id) => <ThumbTile item_id={id} class="mosaic-cell" />}</For>
        <Show when={more() > 0}>
          <span class="mosaic-cell more-tile" title={`${more()} more in this group`}>
            +{more()}
          </span>
        </Show>
      </div>
      <div class="card-foot">
        <Seal row={r()} />
        <span class="contact-wasted">{bytes(r().wastedBytes)}</span>
        <span class="muted small">
          {copies_text(r())} <DismissalBadge row={r()} unsaved={props.list.unsaved_of(r().groupId)} />
        </span>
      </div>
    </div>
  );
}

function LightTable(props: StyleProps) {
  const list = props.list;
  let scroller!: HTMLDivElement;
  const [width, set_width] = createSignal(0);
  const columns = () => light_table_columns(width());
  const virtualizer = createVirtualizer({
    get count() {
      return Math.ceil(list.rows.visible() / columns());
    },
    getScrollElement: () => scroller,
    estimateSize: () => CARD_ROW,
    overscan: CARD_OVERSCAN,
  });
  onMount(() => {
    set_width(scroller.clientWidth);
    const observer = new ResizeObserver(() => set_width(scroller.clientWidth));
    observer.observe(scroller);
    onCleanup(() => observer.disconnect());
  });
  createEffect(on(columns, () => virtualizer.measure(), { defer: true }));
  use_list_wiring(list, virtualizer, () => scroller, (p) => Math.floor(p / columns()), columns);
  return (
    <div class="list-frame">
      <div class="list-scroll" ref={scroller} tabindex="-1">
        <SortHeader wrap sort={list.view.pending().sort} on_click={(key, shift) => void list.view.sort_click(key, shift)} />
        <VirtualBody items={virtualizer.getVirtualItems()} total_size={virtualizer.getTotalSize()}>
          {(item) => (
            <div class="list-row card-row" style={row_style(item(), CARD_ROW)}>
              <For each={Array.from({ length: columns() }, (_, k) => item().index * columns() + k)}>
                {(position) => (
                  <Show when={position < list.rows.visible()}>
                    <Show
                      when={row_at(list, position)}
                      fallback={
                        <div class="card-tile" data-position={position}>
                          <Loading />
                        </div>
                      }
                    >
                      {(r) => <Card row={r()} list={list} position={position} />}
                    </Show>
                  </Show>
                )}
              </For>
            </div>
          )}
        </VirtualBody>
      </div>
    </div>
  );
}

type Virtualizer = ReturnType<typeof createVirtualizer<HTMLDivElement, Element>>;

/**
 * Connects a style's virtualiser to the rows: fetches the windows of the shown positions after
 * every render, registers centring and scrolling to the top, and rebuilds on a new generation.
 */
function use_list_wiring(
  list: GroupListParts,
  virtualizer: Virtualizer,
  scroller: () => HTMLDivElement,
  item_of: (position: number) => number,
  columns: () => number = () => 1,
) {
  createEffect(() => {
    list.rows.rows_version();
    const per_row = columns();
    const positions: number[] = [];
    for (const item of virtualizer.getVirtualItems()) {
      for (let k = 0; k < per_row; k += 1) positions.push(item.index * per_row + k);
    }
    list.rows.fetch_positions(positions);
  });
  list.rows.set_scroller(
    (position) => virtualizer.scrollToIndex(item_of(position), { align: "center" }),
    () => {
      const element = scroller();
      if (element) element.scrollTop = 0;
    },
  );
  createEffect(on(list.rows.generation, () => virtualizer.measure(), { defer: true }));
}

export function GroupList(props: StyleProps & { view_mode: ViewMode }) {
  return (
    <Switch>
      <Match when={props.view_mode === "ledger"}>
        <Ledger list={props.list} />
      </Match>
      <Match when={props.view_mode === "lighttable"}>
        <LightTable list={props.list} />
      </Match>
      <Match when={true}>
        <ContactSheet list={props.list} />
      </Match>
    </Switch>
  );
}
