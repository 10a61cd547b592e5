// The Folders bar: the review's folder roles (Protected, never auto-mark, Preferred), adding and
// removing them, and reordering the Preferred ones. The role checks are native.
import { createMemo, createSignal, For, onMount, Show } from "solid-js";
import { invoke } from "../native/bridge";
import type { ReviewOperations, ReviewToolProps } from "../review/operations";
import { counted } from "../util/format";
import { tell_apart } from "../util/paths";
import { PathApartText } from "../util/PathText";
import type { FolderRoleKind, FolderRoleRowDto } from "../native/bulk_records";
import { bar_error_text, order_roles, preferred_rank_changes, role_tag } from "./bulk_texts";

const KINDS: [FolderRoleKind, string][] = [
  ["Protected", "Protected"],
  ["NeverAutoMark", "Never auto-mark"],
  ["Preferred", "Preferred"],
];

function RoleIcon(props: { role: FolderRoleKind }) {
  const drawing = () => {
    switch (props.role) {
      case "Protected":
        return <path d="M10 2.75l5.75 2.25v4.25c0 3.75-2.5 6.5-5.75 8-3.25-1.5-5.75-4.25-5.75-8V5z" />;
      case "NeverAutoMark":
        return <path d="M4.5 4.5l11 11M10 2.75a7.25 7.25 0 1 0 0 14.5 7.25 7.25 0 0 0 0-14.5z" />;
      default:
        return <path d="M10 2.75l2.2 4.6 5.05.65-3.7 3.5.95 5-4.5-2.45-4.5 2.45.95-5-3.7-3.5 5.05-.65z" />;
    }
  };
  return (
    <svg
      class="bv-icon"
      viewBox="0 0 20 20"
      width="14"
      height="14"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {drawing()}
    </svg>
  );
}

function create_folders_state() {
  const [roles, set_roles] = createSignal<FolderRoleRowDto[]>([]);
  const [path, set_path] = createSignal("");
  const [kind, set_kind] = createSignal<FolderRoleKind>("Protected");
  const [working, set_working] = createSignal(false);
  const [error, set_error] = createSignal<unknown>(null);
  return { roles, set_roles, path, set_path, kind, set_kind, working, set_working, error, set_error };
}

// The bar's contents live as long as the review screen (its operations), not as long as the bar
// is open: a role command still running when the bar closes lands in the reopened bar.
const states = new WeakMap<ReviewOperations, ReturnType<typeof create_folders_state>>();

function folders_state(ops: ReviewOperations) {
  let state = states.get(ops);
  if (!state) {
    state = create_folders_state();
    states.set(ops, state);
  }
  return state;
}

export function FoldersBar(props: ReviewToolProps) {
  const ops = props.ops;
  const { roles, set_roles, path, set_path, kind, set_kind, working, set_working, error, set_error } = folders_state(ops);

  async function read_roles() {
    try {
      const answer = await invoke("list_folder_roles");
            set_roles(order_roles(answer ?? []));
      ops.set_folder_role_count(answer?.length ?? 0);
    } catch (failure) {
      console.error("[grid] list folder roles failed", failure);
    }
  }

  onMount(() => void read_roles());

  async function changed() {
    await read_roles();
    ops.reload_list();
  }

  async function add() {
    const trimmed = path().trim();
    if (trimmed === "" || working()) return;
    set_working(true);
    set_error(null);
    try {
      const row = await invoke("add_folder_role", { path: trimmed, role: kind() });
      set_path("");
      ops.toast(`Folder role added: ${row.display_path} → ${row.role}`);
      await changed();
    } catch (failure) {
      set_error(failure);
    } finally {
      set_working(false);
    }
  }

  async function remove(role_id: number) {
    if (working()) return;
    set_working(true);
    set_error(null);
    try {
      await invoke("remove_folder_role", { roleId: role_id });
      ops.toast("Folder role removed — its protection/preference no longer applies");
      await changed();
    } catch (failure) {
      set_error(failure);
    } finally {
      set_working(false);
    }
  }

  async function reorder(role_id: number, step: -1 | 1) {
    if (working()) return;
    const changes = preferred_rank_changes(roles(), role_id, step);
    if (changes.length === 0) return;
    set_working(true);
    set_error(null);
    let sent = 0;
    try {
      // One call at a time: each awaited, a failure stops the rest.
      for (const change of changes) {
        await invoke("set_preferred_rank", { roleId: change.roleId, rank: change.rank });
        sent += 1;
      }
    } catch (failure) {
      set_error(failure);
    } finally {
      // Ranks already sent stay in place; the list is read again whenever any was.
      if (sent > 0) await changed();
      set_working(false);
    }
  }

  const preferred_ids = () => roles().filter((role) => role.role === "Preferred").map((role) => role.role_id);
  // Each role's folder with what tells it from the others: a long path keeps its end in sight.
  const role_paths = createMemo(() => {
    const apart = tell_apart(roles().map((role) => role.display_path));
    return new Map(roles().map((role, i) => [role.role_id, apart[i]]));
  });

  return (
    <div class="tool-bar folders-bar" role="group" aria-label="Folders">
      <b>Folders</b>
      <Show when={roles().length === 0}>
        <span class="muted">no folder roles — add a folder below to protect or prefer it</span>
      </Show>
      <For each={roles()}>
        {(role) => {
          const position = () => preferred_ids().indexOf(role.role_id);
          return (
            <span class={`chip role-chip role-${role.role}`}>
              <span class="role-tag">
                <RoleIcon role={role.role} />
                {role_tag(role)}
              </span>
              <PathApartText path={role.display_path} apart={role_paths().get(role.role_id)!} class="role-path" />
              <span class="muted small">{`· ${counted(role.member_count, "file")} · ${counted(role.group_count, "group")}`}</span>
              <Show when={role.role === "Preferred"}>
                <button
                  type="button"
                  class="chip-button"
                  title="More preferred (lower rank)"
                  disabled={working() || position() <= 0}
                  onClick={() => void reorder(role.role_id, -1)}
                >
                  ↑
                </button>
                <button
                  type="button"
                  class="chip-button"
                  title="Less preferred (higher rank)"
                  disabled={working() || position() >= preferred_ids().length - 1}
                  onClick={() => void reorder(role.role_id, 1)}
                >
                  ↓
                </button>
              </Show>
              <button
                type="button"
                class="chip-button"
                title="Remove this folder role — its protection/preference stops applying"
                disabled={working()}
                onClick={() => void remove(role.role_id)}
              >
                ×
              </button>
            </span>
          );
        }}
      </For>
      <div class="folders-add">
        <input
          class="input path"
          type="text"
          placeholder="Folder path to protect or prefer…"
          title="A folder inside the current library root — canonicalized and containment-checked backend-side"
          aria-label="Folder path"
          value={path()}
          onInput={(event) => set_path(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void add();
          }}
        />
        <select
          class="select"
          aria-label="Folder role"
          title="Protected: never markable, always survives · Never auto-mark: rules skip it, hand marks allowed · Preferred: keep-by-preferred-folder, ordered by rank"
          value={kind()}
          onChange={(event) => set_kind(event.currentTarget.value as FolderRoleKind)}
        >
          <For each={KINDS}>{([value, label]) => <option value={value}>{label}</option>}</For>
        </select>
        <button
          type="button"
          class="button"
          title="Add the folder role — aliases of the same directory collapse to one role"
          disabled={working()}
          onClick={() => void add()}
        >
          {working() ? "Working…" : "Add"}
        </button>
        <span class="muted small">roles are session-scoped</span>
      </div>
      <Show when={error() !== null}>
        <p class="bar-error" role="alert">
          {bar_error_text(error())}
        </p>
      </Show>
    </div>
  );
}
