// Review operations for tests of the tools mounted inside the review screen: marks and pins go to
// the fake native side, everything else is recorded.
import { createSignal } from "solid-js";
import { vi } from "vitest";
import { invoke } from "../native/bridge";
import type { ReviewOperations } from "../review/operations";
import type { MarkValue } from "../native/review_records";

export function fake_review_ops() {
  const [revision, set_revision] = createSignal(0);
  const raise = () => set_revision(revision() + 1);
  const ops = {
    open_group: vi.fn(),
    mark: vi.fn(async (group_id: number, item_id: number, mark: MarkValue) => {
      const detail = await invoke("set_member_mark", { groupId: group_id, itemId: item_id, mark });
      raise();
      return detail;
    }),
    pin: vi.fn(async (group_id: number, item_id: number, pinned: boolean) => {
      try {
        await invoke("pin_member", { groupId: group_id, itemId: item_id, pinned });
        raise();
      } catch {
        // shown above the inspector by the review screen
      }
    }),
    dismiss: vi.fn(async () => undefined),
    promote: vi.fn(async () => undefined),
    undo: vi.fn(async () => undefined),
    redo: vi.fn(async () => undefined),
    reload_list: vi.fn(() => raise()),
    toast: vi.fn(),
    show_error: vi.fn(),
    clear_undo_depths: vi.fn(),
    review_revision: revision,
    promoting: () => false,
    active: () => true,
    set_modal: vi.fn(),
    set_folder_role_count: vi.fn(),
  } satisfies ReviewOperations;
  return { ops, raise };
}
