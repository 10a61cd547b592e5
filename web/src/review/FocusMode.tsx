// One group at a time over the whole review screen, with a suggested keeper that Space accepts.
import { createSignal, Show } from "solid-js";
import { use_dialog } from "../util/dialog";
import { ForById } from "../util/ForById";
import { format_count, format_local_date } from "../util/format";
import { format_bytes } from "../util/format_bytes";
import { format_error } from "../util/format_error";
import { MemberBadges, UnsavedDismissalNotice } from "./Inspector";
import { accept_suggestion, focus_order } from "./member_order";
import type { GroupDetailDto, MarkValue, MemberDto } from "../native/review_records";
import { ThumbTile } from "./ThumbTile";

export interface FocusModeProps {
  detail: GroupDetailDto | null;
  cursor: number | null;
  visible: number;
  removal_bytes: number | null;
  mark(group_id: number, item_id: number, mark: MarkValue): Promise<unknown>;
  dismiss(group_id: number, dismiss: boolean): void;
  exit(): void;
  /** A dismissal or undismissal of the shown group that could not be saved. */
  unsaved_dismissal?: string | null;
}

/** Focus mode's key operations, read against the detail current at the key press. */
export function create_focus_actions(props: () => FocusModeProps) {
  const [error, set_error] = createSignal<unknown>(null);
  async function keep(n: number): Promise<void> {
    const detail = props().detail;
    if (!detail || detail.dismissed) return;
    const member = focus_order(detail.members)[n - 1];
    if (!member) return;
    set_error(null);
    try {
      await props().mark(detail.group_id, member.item_id, member.mark === "Keep" ? null : "keep");
    } catch (err) {
      set_error(err);
    }
  }
  async function accept(): Promise<void> {
    const detail = props().detail;
    if (!detail || detail.dismissed) return;
    set_error(null);
    const failure = await accept_suggestion(detail, props().mark);
    if (failure !== null) set_error(failure);
  }
  return { error, keep, accept, clear_error: () => set_error(null) };
}

export type FocusActions = ReturnType<typeof create_focus_actions>;

function FocusPicture(props: { member: MemberDto; hint: number | null }) {
  return (
    <span class="focus-picture" classList={{ "is-remove": props.member.mark === "Remove" }}>
      <ThumbTile item_id={props.member.item_id} />
      <Show when={props.member.mark === "Remove"}>
        <span class="hatch" />
      </Show>
      <MemberBadges member={props.member} />
      <Show when={props.hint !== null}>
        <span class="key-hint">{props.hint}</span>
      </Show>
    </span>
  );
}

export function FocusMode(props: FocusModeProps & { actions: FocusActions }) {
  const progress = () => {
    const parts: string[] = [];
    if (props.cursor !== null) parts.push(`Group ${format_count(props.cursor + 1)} of ${format_count(props.visible)}`);
    if (props.removal_bytes !== null) parts.push(`${format_bytes(props.removal_bytes)} so far`);
    return parts.join(" · ");
  };
  const order = () => (props.detail ? focus_order(props.detail.members) : []);
  // The dialog itself holds the focus, so Enter and Space act on the group, not on a button.
  let dialog: HTMLDivElement | undefined;
  use_dialog({ element: () => dialog, close: () => props.exit() });
  return (
    <div
      class="overlay focus-mode"
      ref={dialog}
      role="dialog"
      aria-modal="true"
      aria-label="Focus mode — one group at a time"
    >
      <header class="focus-header">
        <strong>Focus</strong>
        <span class="muted">{progress()}</span>
        <button type="button" class="button" title="Back to the grid (Esc or F)" onClick={() => props.exit()}>
          ← Back to the grid
        </button>
      </header>
      <Show
        when={props.detail}
        fallback={<p class="muted">Select a group in the grid, or press Enter for the first undecided one.</p>}
      >
        {(detail) => (
          <>
            <UnsavedDismissalNotice text={props.unsaved_dismissal} />
            <Show when={detail().dismissed}>
              <p class="dismissed-banner">Dismissed as not-a-duplicate — marks are inert. Press D to undismiss.</p>
            </Show>
            <Show when={props.actions.error() !== null}>
              <p class="error-line">{format_error(props.actions.error())}</p>
            </Show>
            <div class="focus-body">
              <Show when={order()[0]}>
                {(keeper) => (
                  <div class="focus-keeper" title="The keeper — the suggestion every other copy is judged against">
                    <FocusPicture member={keeper()} hint={1} />
                    <div class="small">
                      <strong>Keeper</strong> size {format_bytes(keeper().size_bytes)} · date{" "}
                      {format_local_date(keeper().mtime_unix)}
                    </div>
                    <bdi class="path">{keeper().path}</bdi>
                    <Show when={keeper().keep_reason}>
                      <span class="muted small">{keeper().keep_reason}</span>
                    </Show>
                  </div>
                )}
              </Show>
              <div class="focus-others">
                <ForById each={order().slice(1)} id={(m) => m.item_id}>
                  {(member, i) => (
                    <div class="focus-other">
                      <FocusPicture member={member()} hint={i() + 2 <= 9 ? i() + 2 : null} />
                      <div class="small">
                        size {format_bytes(member().size_bytes)} · date {format_local_date(member().mtime_unix)}
                        <Show when={member().folder_role?.kind === "Protected"}>
                          {" "}
                          <span class="badge badge-protected">protected</span>
                        </Show>
                      </div>
                      <bdi class="path small">{member().path}</bdi>
                    </div>
                  )}
                </ForById>
              </div>
            </div>
          </>
        )}
      </Show>
      <footer class="focus-footer small muted">
        1–9 keep a member · Space accept the suggestion · Enter next undecided group · d dismiss · z / ⇧z undo / redo
        · F or Esc back to the grid
      </footer>
    </div>
  );
}
