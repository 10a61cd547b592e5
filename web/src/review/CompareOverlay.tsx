// Two to four members side by side on review-resolution previews, or one member full size:
// wheel zoom, drag to pan, Fit, 1:1, synchronised or independent transforms, view rotation, the
// match chip and the difference table.
import { createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { use_dialog } from "../util/dialog";
import { format_error } from "../util/format_error";
import {
  fit_scale,
  difference_rows,
  file_name,
  IDENTITY,
  match_chip,
  shared_fit,
  turn,
  wheel_zoom,
  zoom_readout,
  type Size,
  type Transform,
} from "./compare_math";
import { preview_url } from "./image_urls";
import { ForById } from "../util/ForById";
import type { InspectorState } from "./inspector_state";
import { PROTECTED_REMOVE_TIP } from "./tips";
import type { GroupDetailDto, MarkValue, MemberDto } from "../native/review_records";

export interface CompareOverlayProps {
  active: boolean;
  detail: GroupDetailDto;
  view: InspectorState;
  mark(group_id: number, item_id: number, mark: MarkValue): Promise<unknown>;
}

/** The members the overlay shows, or none when it is closed. */
export function overlay_members(detail: GroupDetailDto | null, view: InspectorState): MemberDto[] {
  if (!detail) return [];
  const full = view.full_size();
  if (full !== null) {
    const member = detail.members.find((m) => m.item_id === full);
    return member ? [member] : [];
  }
  if (!view.compare_open()) return [];
  const chosen = view
    .selection()
    .map((id) => detail.members.find((m) => m.item_id === id))
    .filter((m): m is MemberDto => m !== undefined);
  return chosen.length >= 2 ? chosen : [];
}

export function CompareOverlay(props: CompareOverlayProps) {
  const members = createMemo(() => overlay_members(props.detail, props.view));
  return (
    <Show when={members().length > 0}>
      <CompareBody {...props} members={members()} />
    </Show>
  );
}

function CompareBody(props: CompareOverlayProps & { members: MemberDto[] }) {
  const [sync, set_sync] = createSignal(true);
  const [shared, set_shared] = createSignal<Transform>(IDENTITY);
  const [own, set_own] = createSignal<Record<number, Transform>>({});
  const [natural, set_natural] = createSignal<Record<number, Size>>({});
  const [failed, set_failed] = createSignal<Record<number, boolean>>({});
  const [hovered, set_hovered] = createSignal<number | null>(null);
  const [rotation, set_rotation] = createSignal<Record<number, number>>({});
  const [error, set_error] = createSignal<unknown>(null);
  const cells = new Map<number, HTMLElement>();

  const close = () => {
    props.view.set_compare_open(false);
    props.view.set_full_size(null);
  };
  const transform_of = (id: number) => (sync() ? shared() : (own()[id] ?? IDENTITY));
  const update = (id: number, change: (t: Transform) => Transform) => {
    if (sync()) set_shared(change);
    else set_own((all) => ({ ...all, [id]: change(all[id] ?? IDENTITY) }));
  };
  const rotate = (id: number, clockwise: boolean) =>
    set_rotation((all) => ({ ...all, [id]: turn(all[id] ?? 0, clockwise) }));

  const fit = () => {
    const fits = props.members.map((m) => {
      const cell = cells.get(m.item_id);
      return fit_scale(cell ? { width: cell.clientWidth, height: cell.clientHeight } : undefined, natural()[m.item_id]);
    });
    if (sync()) set_shared({ scale: shared_fit(fits), x: 0, y: 0 });
    else {
      const next: Record<number, Transform> = {};
      props.members.forEach((m, i) => (next[m.item_id] = { scale: fits[i] ?? 1, x: 0, y: 0 }));
      set_own(next);
    }
  };
  const actual = () => {
    if (sync()) set_shared(IDENTITY);
    else set_own(Object.fromEntries(props.members.map((m) => [m.item_id, IDENTITY])));
  };
  const toggle_sync = () => {
    if (sync()) {
      const current = shared();
      set_own(Object.fromEntries(props.members.map((m) => [m.item_id, { ...current }])));
    }
    set_sync(!sync());
  };
  const readout = () => zoom_readout(sync(), shared(), hovered() !== null ? transform_of(hovered()!) : null);

  const on_key = (event: KeyboardEvent) => {
    if (!props.active) return;
    if ((event.key === "r" || event.key === "R") && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const target = hovered() ?? (props.members.length === 1 ? props.members[0].item_id : null);
      if (target === null) return;
      event.preventDefault();
      rotate(target, event.key === "r");
    }
  };
  onMount(() => document.addEventListener("keydown", on_key));
  onCleanup(() => document.removeEventListener("keydown", on_key));
  let dialog: HTMLDivElement | undefined;
  let close_button: HTMLButtonElement | undefined;
  use_dialog({ element: () => dialog, close, initial: () => close_button });

  const send = (member: MemberDto, mark: MarkValue) => {
    set_error(null);
    props.mark(props.detail.group_id, member.item_id, mark).catch((err) => set_error(err));
  };

  function Cell(cell: { member: MemberDto }) {
    const m = cell.member;
    let element!: HTMLDivElement;
    let drag: { x: number; y: number; start: Transform } | null = null;
    onMount(() => {
      cells.set(m.item_id, element);
      // Not passive: the wheel zooms the picture instead of scrolling the page.
      const on_wheel = (event: WheelEvent) => {
        event.preventDefault();
        update(m.item_id, (t) => ({ ...t, scale: wheel_zoom(t.scale, event.deltaY) }));
      };
      element.addEventListener("wheel", on_wheel, { passive: false });
      onCleanup(() => {
        element.removeEventListener("wheel", on_wheel);
        cells.delete(m.item_id);
      });
    });
    const t = () => transform_of(m.item_id);
    // A cell lives as long as its member is shown; what may change is read from the open detail.
    const current = () => props.detail.members.find((x) => x.item_id === m.item_id) ?? m;
    const protected_path = () => {
      const role = current().folder_role;
      return role?.kind === "Protected" ? role.display_path : null;
    };
    return (
      <figure class="compare-cell">
        <figcaption class="compare-caption small">
          <span class="ellipsis" title={m.path}>
            {file_name(m.path)}
          </span>
          <span class="muted">{current().mark ?? "unmarked"}</span>
          <button
            type="button"
            class="icon-button"
            title="Turn this photo counter-clockwise on screen — view only, the file is not changed"
            aria-label="Rotate view counter-clockwise"
            onClick={() => rotate(m.item_id, false)}
          >
            ↺
          </button>
          <button
            type="button"
            class="icon-button"
            title="Turn this photo clockwise on screen — view only, the file is not changed"
            aria-label="Rotate view clockwise"
            onClick={() => rotate(m.item_id, true)}
          >
            ↻
          </button>
          <button type="button" class="button small-button" disabled={current().mark === "Keep"} onClick={() => send(m, "keep")}>
            Keep
          </button>
          <button
            type="button"
            class="button small-button"
            disabled={current().mark === "Remove" || protected_path() !== null}
            title={protected_path() !== null ? PROTECTED_REMOVE_TIP(protected_path()!) : undefined}
            onClick={() => send(m, "remove")}
          >
            Remove
          </button>
        </figcaption>
        <div
          class="compare-stage"
          ref={element}
          data-item={m.item_id}
          onPointerEnter={() => set_hovered(m.item_id)}
          onPointerLeave={() => set_hovered((h) => (h === m.item_id ? null : h))}
          onPointerDown={(event) => {
            if (event.button !== 0) return;
            element.setPointerCapture?.(event.pointerId);
            drag = { x: event.clientX, y: event.clientY, start: t() };
          }}
          onPointerMove={(event) => {
            if (!drag) return;
            const from = drag;
            update(m.item_id, () => ({
              ...from.start,
              x: from.start.x + event.clientX - from.x,
              y: from.start.y + event.clientY - from.y,
            }));
          }}
          onPointerUp={(event) => {
            drag = null;
            element.releasePointerCapture?.(event.pointerId);
          }}
        >
          <Show when={!failed()[m.item_id]} fallback={<span class="muted">preview unavailable</span>}>
            <img
              src={preview_url(m.item_id)}
              alt={file_name(m.path)}
              draggable={false}
              style={{
                transform: `translate(-50%, -50%) translate(${t().x}px, ${t().y}px) scale(${t().scale}) rotate(${(rotation()[m.item_id] ?? 0) * 90}deg)`,
              }}
              onLoad={(event) => {
                const img = event.currentTarget;
                set_natural((all) => ({ ...all, [m.item_id]: { width: img.naturalWidth, height: img.naturalHeight } }));
              }}
              onError={() => set_failed((all) => ({ ...all, [m.item_id]: true }))}
            />
          </Show>
        </div>
      </figure>
    );
  }

  const rows = () => difference_rows(props.members);
  return (
    <div class="overlay compare-overlay" ref={dialog} role="dialog" aria-modal="true" aria-label="Compare members">
      <div class="compare-toolbar">
        <button type="button" class="button" ref={close_button} title="Close (Escape)" onClick={close}>
          Close
        </button>
        <button type="button" class="button" onClick={fit}>
          Fit
        </button>
        <button type="button" class="button" title="Actual pixels (100%)" onClick={actual}>
          1:1
        </button>
        <span class="zoom-readout" title="Current zoom">
          {readout()}
        </span>
        <button
          type="button"
          class="chip-button"
          classList={{ on: sync() }}
          title="Synchronized pan/zoom across all cells; off = independent transforms"
          onClick={toggle_sync}
        >
          Sync {sync() ? "on" : "off"}
        </button>
        <Show when={props.members.length === 2}>
          <span class="chip" title="Why these matched">
            {match_chip(props.detail.edges, props.members[0].item_id, props.members[1].item_id)}
          </span>
        </Show>
        <span class="muted small">review resolution ≤ 2048 px</span>
      </div>
      <Show when={error() !== null}>
        <p class="error-line">{format_error(error())}</p>
      </Show>
      <div class="compare-grid" classList={{ single: props.members.length === 1 }}>
        <ForById each={props.members} id={(m) => m.item_id}>
          {(member) => <Cell member={member()} />}
        </ForById>
      </div>
      <table class="difference-table small">
        <thead>
          <tr>
            <th />
            <For each={props.members}>{(m) => <th class="name-cell" title={m.path}>{file_name(m.path)}</th>}</For>
          </tr>
        </thead>
        <tbody>
          <For each={rows()}>
            {(row) => (
              <tr classList={{ differs: row.differs }}>
                <th>{row.label}</th>
                <For each={row.values}>
                  {(value, i) => <td classList={{ inferior: row.inferior[i()] }}>{value}</td>}
                </For>
              </tr>
            )}
          </For>
        </tbody>
      </table>
    </div>
  );
}
