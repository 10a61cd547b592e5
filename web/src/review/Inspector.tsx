// The right-hand pane: the open group's members with their marks, tags and controls, and the
// buttons that dismiss, verify and compare it.
import { createMemo, For, Show } from "solid-js";
import { ForById } from "../util/ForById";
import { format_local_date, format_utc_time } from "../util/format";
import { format_bytes } from "../util/format_bytes";
import { CompareOverlay } from "./CompareOverlay";
import { thumb_url } from "./image_urls";
import type { InspectorState } from "./inspector_state";
import { MAX_COMPARE } from "./inspector_state";
import { is_last_survivor } from "./member_order";
import type { GroupDetailDto, MarkValue, MemberDto } from "../native/review_records";
import { LEAVE_ONE_TIP, PROTECTED_REMOVE_TIP } from "./tips";
import { group_tier_line, VERIFIED_DISMISSAL_CAVEAT } from "./view_state";

export interface InspectorProps {
  active: boolean;
  detail: GroupDetailDto | null;
  promoting: boolean;
  view: InspectorState;
  mark(group_id: number, item_id: number, mark: MarkValue): Promise<unknown>;
  promote(group_id: number): void;
  dismiss(group_id: number, dismiss: boolean): void;
  pin(group_id: number, item_id: number, pinned: boolean): void;
  /** A dismissal or undismissal of this group that could not be saved, said where it was made. */
  unsaved_dismissal?: string | null;
}

/** The notice of a dismissal change that holds only until the next scan or until Quendry closes. */
export function UnsavedDismissalNotice(props: { text: string | null | undefined }) {
  return (
    <Show when={props.text}>
      {(text) => (
        <p class="note warn unsaved-dismissal" role="status">
          {text()}
        </p>
      )}
    </Show>
  );
}


const dims = (m: MemberDto) => (m.width !== null && m.height !== null ? `${m.width} × ${m.height}` : "unavailable");

/** The badges over a member's picture. */
export function MemberBadges(props: { member: MemberDto }) {
  const m = () => props.member;
  return (
    <span class="badges">
      <Show when={m().mark === "Keep"}>
        <span class="badge badge-keep" title="Marked as the keeper">
          Keep
        </span>
      </Show>
      <Show when={m().mark === "Remove"}>
        <span class="badge badge-remove" title="Marked for removal">
          Remove
        </span>
      </Show>
      <Show when={m().folder_role?.kind === "Protected"}>
        <span
          class="badge badge-protected"
          title={`Protected folder (${m().folder_role!.display_path}) — removal marks are refused; manage roles in the Folders panel`}
        >
          Protected
        </span>
      </Show>
      <Show when={m().pinned}>
        <span class="badge badge-pin" title="Pinned survivor — rules skip it, removal marks are refused">
          Pinned
        </span>
      </Show>
    </span>
  );
}

function MemberTile(props: { member: MemberDto; index: number; inspector: InspectorProps }) {
  const m = () => props.member;
  // Set again only when the item changes, so a re-read group keeps its decoded pictures.
  const picture = createMemo(() => thumb_url(m().item_id));
  const p = props.inspector;
  const detail = () => p.detail!;
  const dismissed = () => detail().dismissed;
  const selected = () => p.view.selection().includes(m().item_id);
  const selection_full = () => !selected() && p.view.selection().length >= MAX_COMPARE;
  const protected_role = () => (m().folder_role?.kind === "Protected" ? m().folder_role!.display_path : null);
  const last_survivor = () => is_last_survivor(detail().members, m());
  const remove_tip = () =>
    protected_role() !== null ? PROTECTED_REMOVE_TIP(protected_role()!) : last_survivor() ? LEAVE_ONE_TIP : "Mark this file for removal";
  const send = (mark: MarkValue) => void p.mark(detail().group_id, m().item_id, mark).catch(() => {});
  const role = () => m().folder_role;
  return (
    <div class="member-tile" data-item={m().item_id} classList={{ "is-remove": m().mark === "Remove" }}>
      <button
        type="button"
        class="member-picture"
        title="Open this photo full size"
        aria-label={`Open photo ${m().item_id} full size`}
        onClick={() => p.view.set_full_size(m().item_id)}
      >
        {/* Decoded off the frame: the tiles of a group just opened paint before their pictures. */}
        <img src={picture()} alt="" loading="lazy" decoding="async" draggable={false} />
        <Show when={m().mark === "Remove"}>
          <span class="hatch" />
        </Show>
        <MemberBadges member={m()} />
        <Show when={!dismissed() && props.index < 9}>
          <span class="key-hint" title={`Press ${props.index + 1} to toggle this member for removal`}>
            {props.index + 1}
          </span>
        </Show>
      </button>
      <div class="member-facts small">
        <span>
          size {format_bytes(m().size_bytes)} · dims {dims(m())} · date {format_local_date(m().mtime_unix)} · taken{" "}
          {format_utc_time(m().captured_unix)}
        </span>
        <bdi class="path member-path">{m().path}</bdi>
        <span class="tags">
          <Show when={m().pinned}>
            <span class="tag">pinned</span>
          </Show>
          <Show when={role()?.kind === "Protected"}>
            <span class="tag">protected</span>
          </Show>
          <Show when={role()?.kind === "NeverAutoMark"}>
            <span class="tag" title={role()!.display_path}>
              never auto-mark
            </span>
          </Show>
          <Show when={role()?.kind === "Preferred"}>
            <span class="tag" title={role()!.display_path}>
              preferred · rank {(role() as { rank: number }).rank}
            </span>
          </Show>
          <Show when={m().mark !== null && m().mark_origin !== null}>
            <span class="tag">{m().mark_origin === "Rule" ? "rule" : "hand"}</span>
          </Show>
          <Show when={m().verified === true}>
            <span class="tag tag-keep">verified: byte-equal</span>
          </Show>
          <Show when={m().verified === false && m().unverified_reason}>
            <span class="tag tag-ember">unverified: {m().unverified_reason}</span>
          </Show>
          <Show when={!m().has_file_id}>
            <span class="tag tag-ember">no stable file id — reviewable, never executable</span>
          </Show>
        </span>
        <Show when={m().keep_reason}>
          <span class="muted">{m().keep_reason}</span>
        </Show>
      </div>
      <div class="member-controls">
        <label
          class="compare-check small"
          title={
            selection_full()
              ? "Compare is limited to 4 members"
              : selected()
                ? "Remove from the compare selection"
                : "Add to the compare selection"
          }
        >
          <input
            type="checkbox"
            checked={selected()}
            disabled={selection_full()}
            onChange={() => p.view.toggle_selection(m().item_id)}
          />
          compare
        </label>
        <button
          type="button"
          class="button small-button"
          classList={{ on: m().pinned }}
          disabled={dismissed()}
          aria-pressed={m().pinned}
          title={
            dismissed()
              ? "Group dismissed — marks and pins are inert until the group is undismissed"
              : m().pinned
                ? "Pinned survivor — rules skip it and removal marks are refused. Click to unpin."
                : "Pin as survivor (p) — a constraint, not a mark: rules skip it, removal marks are refused"
          }
          onClick={() => p.pin(detail().group_id, m().item_id, !m().pinned)}
        >
          Pin
        </button>
        <button
          type="button"
          class="button small-button"
          title="Keep this file"
          disabled={dismissed() || m().mark === "Keep"}
          onClick={() => send("keep")}
        >
          Keep
        </button>
        <button
          type="button"
          class="button small-button"
          title={remove_tip()}
          disabled={dismissed() || m().mark === "Remove" || last_survivor() || protected_role() !== null}
          onClick={() => send("remove")}
        >
          Remove
        </button>
        <button
          type="button"
          class="button small-button"
          title="Clear mark"
          disabled={dismissed() || m().mark === null}
          onClick={() => send(null)}
        >
          Clear
        </button>
      </div>
    </div>
  );
}

export function Inspector(props: InspectorProps) {
  return (
    <Show
      when={props.detail}
      fallback={<p class="muted inspector-empty">Select a group to review its members.</p>}
    >
      {(detail) => (
        <div class="inspector">
          <h2 class="display">Group #{detail().group_id}</h2>
          <UnsavedDismissalNotice text={props.unsaved_dismissal} />
          <Show when={detail().dismissed}>
            <div class="dismissed-banner">
              <span>
                Dismissed as not-a-duplicate — marks are inert, and the group is excluded from totals, the removals
                view, and plans. Undismissal restores visibility only (cleared marks are not restored).
                <Show when={detail().promoted}>
                  {" "}
                  <span class="verified-dismissal">{VERIFIED_DISMISSAL_CAVEAT}</span>
                </Show>
              </span>
              <button type="button" class="button" onClick={() => props.dismiss(detail().group_id, false)}>
                Undismiss (D)
              </button>
            </div>
          </Show>
          <p class="small">{group_tier_line(detail())}</p>
          <div class="inspector-actions">
            <Show when={!detail().dismissed}>
              <span>
                <button type="button" class="button" onClick={() => props.dismiss(detail().group_id, true)}>
                  Not a duplicate (d)
                </button>{" "}
                <span class="muted small">dismiss this group — clears and inerts its marks</span>
              </span>
            </Show>
            <Show when={!detail().promoted && !detail().dismissed && detail().perceptual_tier === "LooksIdentical"}>
              <span>
                <button
                  type="button"
                  class="button"
                  disabled={props.promoting}
                  onClick={() => props.promote(detail().group_id)}
                >
                  {props.promoting ? "Verifying…" : "Verify bytes (promotion)"}
                </button>{" "}
                <span class="muted small">
                  full-content hash + byte comparison; only byte-equal members become Verified
                </span>
              </span>
            </Show>
          </div>
          <div class="inspector-order small">
            <span>Order</span>
            <For each={[["size", "Size ↓"], ["date", "Date ↑"], ["path", "Path"]] as const}>
              {([key, label]) => (
                <button
                  type="button"
                  class="chip-button"
                  classList={{ on: props.view.order() === key }}
                  aria-pressed={props.view.order() === key}
                  onClick={() => props.view.set_order(key)}
                >
                  {label}
                </button>
              )}
            </For>
            <span>Compare</span>
            <button
              type="button"
              class="button"
              title="Open the compare pane (2–4 members, review-resolution previews)"
              disabled={props.view.selection().length < 2}
              onClick={() => props.view.set_compare_open(true)}
            >
              Compare ({props.view.selection().length})
            </button>
          </div>
          <div class="member-list">
            <ForById each={props.view.shown()} id={(m) => m.item_id}>
              {(member, index) => <MemberTile member={member()} index={index()} inspector={props} />}
            </ForById>
          </div>
          <CompareOverlay
            active={props.active}
            detail={detail()}
            view={props.view}
            mark={props.mark}
          />
        </div>
      )}
    </Show>
  );
}
