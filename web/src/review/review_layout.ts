// The review screen's layout: the tab shown, each tab's view mode, the list's share of the width
// and whether the inspector is hidden. All but the tab are kept across runs.
import { createSignal } from "solid-js";
import {
  read_detail_collapsed,
  read_split_pct,
  read_view_mode,
  write_detail_collapsed,
  write_split_pct,
  write_view_mode,
  type ViewMode,
} from "../util/storage";

export type ReviewTab = "groups" | "removals";

export function create_review_layout() {
  const [tab, set_tab] = createSignal<ReviewTab>("groups");
  const [view_modes, set_view_modes] = createSignal<Record<ReviewTab, ViewMode>>({
    groups: read_view_mode("groups"),
    removals: read_view_mode("removals"),
  });
  const [split_pct, set_split_pct_signal] = createSignal(read_split_pct());
  const [collapsed, set_collapsed_signal] = createSignal(read_detail_collapsed());

  /** Sets the view mode of the tab shown. */
  function set_view_mode(mode: ViewMode): void {
    const current = tab();
    write_view_mode(current, mode);
    set_view_modes((modes) => ({ ...modes, [current]: mode }));
  }

  /** Sets the list's share of the width, held between 25 and 80 per cent. */
  function set_split_pct(value: number): void {
    const clamped = Math.min(80, Math.max(25, value));
    set_split_pct_signal(clamped);
    write_split_pct(clamped);
  }

  function set_collapsed(hidden: boolean): void {
    set_collapsed_signal(hidden);
    write_detail_collapsed(hidden);
  }

  return {
    tab,
    set_tab,
    view_mode: () => view_modes()[tab()],
    set_view_mode,
    split_pct,
    set_split_pct,
    collapsed,
    set_collapsed,
  };
}

export type ReviewLayout = ReturnType<typeof create_review_layout>;
