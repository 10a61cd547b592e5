// The series view: burst series of the review's groups as strips of frames, with the two series
// parameters, collapse, the lead frame and per-frame marks and pins. Series are formed natively;
// this view shows them and sends the user's choices.
import { createEffect, createMemo, createSignal, For, on, onCleanup, Show } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import { invoke } from "../native/bridge";
import type { ReviewToolProps } from "../review/operations";
import type { MarkValue } from "../native/review_records";
import { thumb_url } from "../review/image_urls";
import { thumbnail_loader } from "../review/thumbnail_loader";
import { format_error } from "../util/format_error";
import { counted, format_count } from "../util/format";
import { PathApartText } from "../util/PathText";
import { tell_apart } from "../util/paths";
import type { SeriesDto, SeriesListDto, SeriesMemberDto } from "../native/series_records";
import { SeriesRows } from "./SeriesRows";
import {
  frame_offset,
  frame_time,
  frame_time_title,
  lead_member,
  min_size_choices,
  plural,
  window_choices,
} from "./series_texts";

// Thumbnails already decoded once: a reloaded list shows them at once instead of queueing again.
const decoded = new Set<string>();

function SeriesThumb(props: { item_id: number }) {
  const url = thumb_url(props.item_id);
  const [ready, set_ready] = createSignal(decoded.has(url));
  if (!ready()) {
    const entry = thumbnail_loader.enqueue(url);
    let alive = true;
    void entry.done.then((ok) => {
      if (ok) decoded.add(url);
      if (alive) set_ready(ok);
    });
    onCleanup(() => {
      alive = false;
      entry.cancel();
    });
  }
  return (
    <Show when={ready()} fallback={<span class="series-thumb-empty" />}>
      <img class="series-thumb" src={url} alt="" draggable={false} />
    </Show>
  );
}

export function SeriesView(props: ReviewToolProps) {
  const ops = props.ops;
  // The answered list lives in a store reconciled by series key: an answer that changes one series
  // rebuilds that series' strip only, and unchanged frames keep their pictures.
  const [store, set_store] = createStore<{ list: SeriesListDto | null }>({ list: null });
  const list = () => store.list;
  const set_list = (answer: SeriesListDto | null) =>
    set_store("list", answer === null || store.list === null ? answer : reconcile(answer, { key: "series_key" }));
  const [error, set_error] = createSignal<unknown>(null);
  const [busy, set_busy] = createSignal(false);
  let counter = 0;
  let alive = true;
  onCleanup(() => {
    alive = false;
  });

  async function load() {
    counter += 1;
    const mine = counter;
    try {
      const answer = await invoke("list_series");
      if (alive && mine === counter) set_list(answer);
    } catch (failure) {
      if (alive && mine === counter) {
        set_list(null);
        set_error(failure);
      }
    }
  }

  // On opening and after every change of the review.
  createEffect(on(ops.review_revision, () => void load()));

  const members_shown = createMemo(() => (list()?.series ?? []).filter((series) => series.members.length > 0));
  let scroller!: HTMLElement;

  let window_select: HTMLSelectElement | undefined;
  let min_size_select: HTMLSelectElement | undefined;
  /** Both selects as the shown list stores them (a refused change leaves them as the user chose). */
  function show_stored_params() {
    const shown = list();
    if (!shown) return;
    if (window_select) window_select.value = String(shown.window_ns);
    if (min_size_select) min_size_select.value = String(shown.min_size);
  }

  async function set_params(window_ns: number, min_size: number) {
    if (busy()) return;
    set_busy(true);
    set_error(null);
    counter += 1;
    const mine = counter;
    try {
      const answer = await invoke("set_series_params", { windowNs: window_ns, minSize: min_size });
      if (alive && mine === counter) set_list(answer);
    } catch (failure) {
      if (alive) {
        set_error(failure);
        show_stored_params();
      }
    } finally {
      if (alive) set_busy(false);
    }
  }

  async function change_then_load(send: () => Promise<null>) {
    set_error(null);
    try {
      await send();
    } catch (failure) {
      if (alive) set_error(failure);
    }
    if (alive) await load();
  }

  const toggle = (series: SeriesDto) =>
    change_then_load(() =>
      invoke("set_series_collapsed", { seriesKey: series.series_key, collapsed: !series.collapsed }),
    );
  const make_lead = (series: SeriesDto, member: SeriesMemberDto) =>
    change_then_load(() => invoke("set_series_lead", { seriesKey: series.series_key, itemId: member.item_id }));

  function mark(series: SeriesDto, member: SeriesMemberDto, value: MarkValue) {
    // A refusal is shown above the inspector by the review screen.
    ops.mark(series.group_id, member.item_id, value).catch(() => undefined);
  }

  return (
    <section class="series-view" aria-label="Series" ref={scroller}>
      <div class="series-params">
        <svg
          class="bv-icon"
          viewBox="0 0 20 20"
          width="16"
          height="16"
          fill="none"
          stroke="currentColor"
          stroke-width="1.5"
          stroke-linecap="round"
          stroke-linejoin="round"
          aria-hidden="true"
        >
          <rect x="2.75" y="5.5" width="4.5" height="9" rx="1" />
          <rect x="8.25" y="5.5" width="4.5" height="9" rx="1" />
          <rect x="13.75" y="5.5" width="3.5" height="9" rx="1" />
        </svg>
        <b>Series</b>
        <Show when={list()}>
          {(shown) => (
            <>
              <span class="muted">{`${format_count(shown().series.length)} series · frames grouped by capture time · RAW+JPEG: ${shown().raw_jpeg_mode}`}</span>
              <label
                class="select-label"
                title="Two frames belong to one series when their capture times fall within this window. Re-forming series changes their identity — saved collapse/lead state does not transfer."
              >
                window
                <select
                  class="select"
                  aria-label="window"
                  ref={window_select}
                  disabled={busy()}
                  value={String(shown().window_ns)}
                  onChange={(event) => void set_params(Number(event.currentTarget.value), shown().min_size)}
                >
                  <For each={window_choices(shown().window_ns)}>
                    {([value, label]) => <option value={String(value)}>{label}</option>}
                  </For>
                </select>
              </label>
              <label class="select-label" title="The smallest cluster that counts as a series.">
                min frames
                <select
                  class="select"
                  aria-label="min frames"
                  ref={min_size_select}
                  disabled={busy()}
                  value={String(shown().min_size)}
                  onChange={(event) => void set_params(shown().window_ns, Number(event.currentTarget.value))}
                >
                  <For each={min_size_choices(shown().min_size)}>
                    {(value) => <option value={String(value)}>{String(value)}</option>}
                  </For>
                </select>
              </label>
            </>
          )}
        </Show>
      </div>
      <Show when={error() !== null}>
        <p class="series-error" role="alert">
          {format_error(error())}
        </p>
      </Show>
      <Show
        when={list()}
        fallback={
          <Show when={error() === null}>
            <p class="muted">loading…</p>
          </Show>
        }
      >
        {(shown) => (
          <>
            <Show when={shown().stale_records > 0}>
              <p class="muted small">
                {`${format_count(shown().stale_records)} saved series state${shown().stale_records === 1 ? "" : "s"} no longer match — parameters or photos changed.`}
              </p>
            </Show>
            <Show when={shown().series.length === 0}>
              <p>No series in this library.</p>
              <p class="muted small">
                Series group frames taken in quick succession, so every member needs an EXIF capture time — photos without
                one never form a series.
              </p>
            </Show>
            <Show when={members_shown().length > 0}>
              <SeriesRows
                count={members_shown().length}
                scroller={scroller}
                above={() => [error() !== null, shown().stale_records > 0]}
              >
                {(index) => (
                  <Show when={members_shown()[index()]}>
                    {(series) => <SeriesSection series={series()} toggle={toggle} make_lead={make_lead} mark={mark} ops={ops} />}
                  </Show>
                )}
              </SeriesRows>
            </Show>
          </>
        )}
      </Show>
    </section>
  );
}

function SeriesSection(props: {
  series: SeriesDto;
  ops: ReviewToolProps["ops"];
  toggle(series: SeriesDto): void;
  make_lead(series: SeriesDto, member: SeriesMemberDto): void;
  mark(series: SeriesDto, member: SeriesMemberDto, value: MarkValue): void;
}) {
  const lead = () => lead_member(props.series);
  const frames = () => (props.series.collapsed ? [lead()!] : props.series.members);
  const hidden = () => props.series.members.length - 1;
  // Each frame's path with the folders that tell it from the others of its series.
  const paths = createMemo(() => {
    const apart = tell_apart(props.series.members.map((m) => m.path));
    return new Map(props.series.members.map((m, i) => [m.item_id, apart[i]]));
  });
  return (
    <section class="series-section" aria-label={`Series of ${counted(props.series.members.length, "frame")}`}>
      <div class="series-head">
        <b>{counted(props.series.members.length, "frame")}</b>
        <Show when={props.series.raw_jpeg_excluded > 0}>
          <span class="muted small">{`· ${plural(props.series.raw_jpeg_excluded, "RAW+JPEG same-exposure frame")} not shown`}</span>
        </Show>
        <button
          type="button"
          class="button quiet"
          title={
            props.series.collapsed
              ? "Show every frame — collapsing only ever hides frames in this view; nothing is marked or moved"
              : "Hide all but the lead frame — a display choice; nothing is marked or moved"
          }
          onClick={() => props.toggle(props.series)}
        >
          {props.series.collapsed ? `Show all ${format_count(props.series.members.length)}` : "Collapse"}
        </button>
      </div>
      <div class="series-strip">
        <For each={frames()}>
          {(member) => {
            const is_lead = () => member.item_id === lead()?.item_id;
            const is_protected = () => member.folder_role?.kind === "Protected";
            return (
              <div
                class="series-frame"
                classList={{
                  lead: is_lead(),
                  "mark-keep": member.mark === "Keep",
                  "mark-remove": member.mark === "Remove",
                  protected: is_protected(),
                }}
              >
                <button
                  type="button"
                  class="series-picture"
                  disabled={is_lead()}
                  title={
                    is_lead()
                      ? "Lead frame — the frame shown first. By default that is simply the earliest capture time."
                      : "Make lead — show this frame first. A display choice only; it marks nothing."
                  }
                  onClick={() => props.make_lead(props.series, member)}
                >
                  <SeriesThumb item_id={member.item_id} />
                  <Show when={member.mark === "Remove"}>
                    <span class="series-hatch" />
                  </Show>
                  <Show when={is_lead()}>
                    <span class="series-lead-tag">Lead</span>
                  </Show>
                </button>
                <PathApartText path={member.path} apart={paths().get(member.item_id)!} lines={2} class="series-name" />
                <div class="series-time">
                  <span title={frame_time_title(member.captured_ns)}>{frame_time(member.captured_ns)}</span>{" "}
                  <span class="muted">{frame_offset(member.delta_from_lead_ms)}</span>
                </div>
                <div class="series-controls">
                  <button
                    type="button"
                    class="chip-button"
                    title="Keep this file"
                    disabled={member.mark === "Keep"}
                    onClick={() => props.mark(props.series, member, "keep")}
                  >
                    Keep
                  </button>
                  <button
                    type="button"
                    class="chip-button"
                    title={
                      is_protected()
                        ? `Protected folder (${member.folder_role!.display_path}) — this file can never be marked for removal; remove the role in the Folders panel first`
                        : "Mark this file for removal"
                    }
                    disabled={member.mark === "Remove" || is_protected()}
                    onClick={() => props.mark(props.series, member, "remove")}
                  >
                    Remove
                  </button>
                  <button
                    type="button"
                    class="chip-button"
                    title="Clear mark"
                    disabled={member.mark === null}
                    onClick={() => props.mark(props.series, member, null)}
                  >
                    Clear
                  </button>
                  <button
                    type="button"
                    class="chip-button"
                    classList={{ pinned: member.pinned }}
                    aria-pressed={member.pinned}
                    title={
                      member.pinned
                        ? "Pinned survivor — rules skip it and removal marks are refused. Click to unpin."
                        : "Pin as survivor — a constraint, not a mark: rules skip it, removal marks are refused"
                    }
                    onClick={() => void props.ops.pin(props.series.group_id, member.item_id, !member.pinned)}
                  >
                    {member.pinned ? "Pinned" : "Pin"}
                  </button>
                </div>
              </div>
            );
          }}
        </For>
        <Show when={props.series.collapsed && hidden() > 0}>
          <button
            type="button"
            class="series-hidden"
            title="Show the hidden frames — hidden is not removed: these frames are only out of sight in this view"
            onClick={() => props.toggle(props.series)}
          >
            <b>{`+${format_count(hidden())}`}</b>
            <span>{`${plural(hidden(), "more frame")} hidden`}</span>
          </button>
        </Show>
      </div>
    </section>
  );
}
