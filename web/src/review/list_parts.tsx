// Pieces the list styles share: the sort header, the rail, the seal and the badges of a row.
import { For, Show } from "solid-js";
import { format_bytes } from "../util/format_bytes";
import type { WindowRow } from "./group_window";
import type { GroupSortKey, SortPair, UnsavedDismissal } from "../native/review_records";
import { UNSAVED_DISMISSAL_BADGE, UNSAVED_SHORT_BADGE, UNSAVED_UNDISMISSAL_BADGE, unsaved_badge_tip } from "./view_state";

export interface Column {
  label: string;
  key: GroupSortKey | null;
  tooltip?: string;
  class: string;
}

export const COLUMNS: Column[] = [
  { label: "Group", key: "Default", class: "c-group" },
  { label: "Tier", key: "Tier", class: "c-tier" },
  { label: "Files", key: "MemberCount", class: "c-num" },
  { label: "Bytes", key: "Bytes", class: "c-bytes" },
  {
    label: "Wasted",
    key: "WastedBytes",
    class: "c-bytes",
    tooltip: "Total bytes minus the largest member — reclaimable if all others go",
  },
  { label: "Largest", key: "LargestMember", class: "c-bytes" },
  { label: "Folders", key: "FolderCount", class: "c-num", tooltip: "Distinct parent directories among members" },
  {
    label: "Max-dist",
    key: "MaxHamming",
    class: "c-num",
    tooltip: "Worst perceptual-hash distance in the group — lower is closer",
  },
  { label: "Marked", key: "MarkedCount", class: "c-num" },
  { label: "Promoted", key: null, class: "c-flag" },
];

/**
 * The sort header. Over the ledger its cells line up with the columns; over the contact sheet and
 * the light table, which have no such columns, it is a row of sort buttons that wraps.
 */
export function SortHeader(props: {
  sort: SortPair[];
  on_click(key: GroupSortKey, shift: boolean): void;
  wrap?: boolean;
}) {
  return (
    <div class="sort-header" classList={{ "sort-wrap": props.wrap === true }} role="row">
      <For each={COLUMNS}>
        {(column) => {
          const at = () => (column.key ? props.sort.findIndex((pair) => pair[0] === column.key) : -1);
          return column.key ? (
            <button
              type="button"
              role="columnheader"
              class={`sort-cell ${column.class}`}
              title={column.tooltip}
              onClick={(event) => props.on_click(column.key!, event.shiftKey)}
            >
              {column.label}
              <Show when={at() >= 0}>
                <span
                  class="sort-arrow"
                  title={props.sort[at()][1] === "Asc" ? "sorted ascending" : "sorted descending"}
                >
                  {props.sort[at()][1] === "Asc" ? "↑" : "↓"}
                </span>
                <Show when={props.sort.length > 1}>
                  <sup>{at() + 1}</sup>
                </Show>
              </Show>
            </button>
          ) : (
            <span role="columnheader" class={`sort-cell ${column.class}`}>
              {column.label}
            </span>
          );
        }}
      </For>
    </div>
  );
}

export type RailKind = "cursor" | "resolved" | "marked" | "plain";

export function rail_kind(row: WindowRow, selected: number | null): RailKind {
  if (row.groupId === selected) return "cursor";
  if (row.markedRemoveCount > 0 && row.markedRemoveCount >= row.memberCount - 1) return "resolved";
  if (row.hasUserMarks || row.markedRemoveCount > 0) return "marked";
  return "plain";
}

export function Seal(props: { row: WindowRow }) {
  const verified = () => props.row.contractTier === "Verified";
  return (
    <span
      class={`seal ${verified() ? "seal-verified" : "seal-similar"}`}
      title={verified() ? "byte-verified identical" : "perceptually similar, not verified"}
    >
      {verified() ? "✓" : "≈"}
    </span>
  );
}

export function copies_text(row: WindowRow): string {
  return `${row.memberCount} copies · ${row.folderCount} ${row.folderCount === 1 ? "folder" : "folders"}`;
}

export const bytes = format_bytes;

export function hamming_class(distance: number): string {
  return distance === 0 ? "exact" : distance <= 4 ? "close" : "loose";
}

/**
 * A row's dismissal badge: "dismissed", or, when the library's file does not hold the change,
 * that it is not saved (a dismissal, or an undismissal of a group the file still dismisses), with
 * why and for how long in its tooltip.
 */
export function DismissalBadge(props: {
  row: WindowRow;
  unsaved: UnsavedDismissal | null;
  /** The ledger's narrow tier column: "not saved" alone (the tooltip says the rest). */
  short?: boolean;
}) {
  const unsaved = () => (props.unsaved !== null && props.unsaved.dismissed === props.row.dismissed ? props.unsaved : null);
  return (
    <Show
      when={unsaved()}
      fallback={
        <Show when={props.row.dismissed}>
          <span class="badge badge-dismissed">dismissed</span>
        </Show>
      }
    >
      {(u) => (
        <span class="badge badge-unsaved" title={unsaved_badge_tip(u())}>
          {props.short ? UNSAVED_SHORT_BADGE : u().dismissed ? UNSAVED_DISMISSAL_BADGE : UNSAVED_UNDISMISSAL_BADGE}
        </span>
      )}
    </Show>
  );
}
