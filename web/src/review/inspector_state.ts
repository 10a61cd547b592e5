// What the inspector keeps for the open group: the member order, the compare selection, whether
// the comparison or full-size overlay shows, and the last-touched member. Rebuilt for every group.
import { createMemo, createSignal } from "solid-js";
import { initial_compare_pair, member_order, type MemberOrder } from "./member_order";
import type { GroupDetailDto, MemberDto } from "../native/review_records";

export const MAX_COMPARE = 4;

export function create_inspector_state(detail: () => GroupDetailDto | null) {
  const [order, set_order] = createSignal<MemberOrder>("size");
  const [selection, set_selection] = createSignal<number[]>([]);
  const [compare_open, set_compare_open] = createSignal(false);
  const [full_size, set_full_size] = createSignal<number | null>(null);
  const [last_touched, set_last_touched] = createSignal<number | null>(null);
  let group: number | null = null;

  /** Starts afresh when another group opens; keeps everything when the same group is re-read. */
  function sync(value: GroupDetailDto | null): void {
    const id = value?.group_id ?? null;
    if (id === group) return;
    group = id;
    set_order("size");
    set_selection(value ? initial_compare_pair(value.members) : []);
    set_compare_open(false);
    set_full_size(null);
    set_last_touched(null);
  }

  const shown = createMemo<MemberDto[]>(() => {
    const value = detail();
    sync(value);
    return value ? member_order(value.members, order()) : [];
  });

  /** The member last touched with a number key, or the first shown member. */
  const touched = (): MemberDto | undefined => {
    const members = shown();
    return members.find((m) => m.item_id === last_touched()) ?? members[0];
  };

  function toggle_selection(item_id: number): void {
    set_selection((current) => {
      if (current.includes(item_id)) return current.filter((id) => id !== item_id);
      return current.length >= MAX_COMPARE ? current : [...current, item_id];
    });
  }

  return {
    order,
    set_order,
    shown,
    selection,
    toggle_selection,
    compare_open,
    set_compare_open,
    full_size,
    set_full_size,
    last_touched,
    set_last_touched,
    touched,
    overlay_open: () => compare_open() || full_size() !== null,
  };
}

export type InspectorState = ReturnType<typeof create_inspector_state>;
