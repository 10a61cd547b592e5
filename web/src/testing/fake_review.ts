// A small in-memory review for page tests and the preview build: groups with members, marks with
// the leave-one, protected, pinned and dismissed refusals, an undo history, dismissals, promotion
// and the windows, views and summaries the review screen reads.
import type { CommandErrorDto, CommandErrorKind, CommandErrorOf } from "../native/command_error";
import { Rejection, type FakeBridge } from "./fake_bridge";
import type {
  DismissalSummaryDto,
  GroupDetailDto,
  GroupViewDto,
  Mark,
  MarkChangeDto,
  MemberDto,
  RemovalRowDto,
  UnsavedDismissal,
} from "../native/review_records";
import { window_bytes, type RowSpec } from "./window_bytes";
import { member_dto } from "./member_dto";
import { recorded, recorded_accounting, recorded_report } from "./native_fixtures";

/** The fixed figures the fake's report and accounting answer. */
const FAKE_ACCOUNTING = {
  reclaimable_bytes: 123_456_789,
  needs_verification_bytes: 2_000_000,
  protected_files: 0,
  needs_verification_files: 4,
};

export interface FakeGroup {
  detail: GroupDetailDto;
}

/** The members of demo group g: two to five copies, sizes falling with the index. */
export function demo_group(g: number): GroupDetailDto {
  const count = 2 + (g % 4);
  const members: MemberDto[] = [];
  for (let k = 0; k < count; k += 1) {
    const item_id = g * 8 + k + 1;
    const path = `/photos/album-${g % 20}/IMG_${String(g).padStart(5, "0")}_${k}.jpg`;
    const size_bytes = 2_000_000 + ((g * 7919) % 900_000) - k * 1024 * (g % 3);
    members.push(
      member_dto(item_id, path, size_bytes, {
        mtime_unix: 1_600_000_000 + g * 60 + k * 3600,
        width: 4000,
        height: 3000,
        captured_unix: 1_600_000_000 + g * 60,
      }),
    );
  }
  const identical = g % 3 !== 2;
  return {
    group_id: g,
    perceptual_tier: identical ? "LooksIdentical" : "LooksSimilar",
    contract_tier: g % 5 === 0 ? "Verified" : "Similar",
    promoted: false,
    dismissed: false,
    members,
    edges: members.slice(1).map((m) => ({
      a_item_id: members[0].item_id,
      b_item_id: m.item_id,
      tier: identical ? "LooksIdentical" : "LooksSimilar",
      hamming: identical ? 0 : 3,
      rotation: "0",
    })),
  };
}

// The refusals in the fields the native side gives each kind.
const err = <K extends CommandErrorKind>(kind: K, fields: Omit<CommandErrorOf<K>, "kind">) =>
  new Rejection({ kind, ...fields });
const DISMISSED_TEXT = "group is dismissed: its marks are inert until it is undismissed";

export class FakeReview {
  readonly groups = new Map<number, GroupDetailDto>();
  private order: number[] | null = null;
  private undo: { group: number; item: number; before: Mark | null; after: Mark | null }[] = [];
  private redo: { group: number; item: number; before: Mark | null; after: Mark | null }[] = [];
  view_revision = 0;
  /** Why dismissals and undismissals could not be saved, as they answer it; null: they were. */
  save_error: string | null = null;
  /** The changes not saved, by group id, kept as the native dismissal store keeps them. */
  private unsaved: UnsavedDismissal[] = [];

  constructor(readonly total: number, private readonly make: (g: number) => GroupDetailDto = demo_group) {}

  group(g: number): GroupDetailDto {
    let detail = this.groups.get(g);
    if (!detail) {
      if (g < 0 || g >= this.total) throw err("GroupNotFound", { group_id: g });
      detail = this.make(g);
      this.groups.set(g, detail);
    }
    return detail;
  }

  private copy(g: number): GroupDetailDto {
    return structuredClone(this.group(g));
  }

  private visible_ids(): number[] {
    return this.order ?? Array.from({ length: this.total }, (_, i) => i);
  }

  private row(g: number): RowSpec {
    const d = this.groups.get(g) ?? this.make(g);
    const sizes = d.members.map((m) => m.size_bytes);
    const total = sizes.reduce((a, b) => a + b, 0);
    const largest = Math.max(...sizes);
    const removed = d.members.filter((m) => m.mark === "Remove").length;
    const marked = d.members.some((m) => m.mark !== null && m.mark_origin === "Hand");
    return {
      groupId: g,
      totalBytes: total,
      members: d.members.length,
      marked: removed,
      perceptual: d.perceptual_tier === "LooksIdentical" ? 0 : 1,
      contract: d.contract_tier === "Verified" ? 0 : 1,
      flags: (marked ? 1 : 0) | (d.promoted ? 2 : 0) | (d.dismissed ? 4 : 0),
      largest,
      wasted: total - largest,
      folders: 1,
      hamming: Math.max(0, ...d.edges.map((e) => e.hamming)),
      reps: d.members.slice(0, 4).map((m) => m.item_id),
    };
  }

  group_view(view: GroupViewDto): { visible_groups: number; view_revision: number } {
    // As the native side has it, a dismissed group shows only under the Dismissed filter.
    const any_dismissed = [...this.groups.values()].some((d) => d.dismissed);
    const filtered =
      any_dismissed || view.mark_filter !== "All" || view.tier_filter !== "All" || view.path_query !== null;
    if (!filtered) this.order = null;
    else {
      const ids: number[] = [];
      for (let g = 0; g < this.total; g += 1) {
        const d = this.groups.get(g) ?? this.make(g);
        const marked = d.members.some((m) => m.mark !== null);
        const pass =
          (view.tier_filter === "All" || d.contract_tier === view.tier_filter) &&
          (view.mark_filter === "Dismissed"
            ? d.dismissed
            : !d.dismissed &&
              (view.mark_filter === "All" ||
                (view.mark_filter === "AnyMarked" && marked) ||
                (view.mark_filter === "Unmarked" && !marked) ||
                (view.mark_filter === "Promoted" && d.promoted) ||
                (view.mark_filter === "Unpromoted" && !d.promoted))) &&
          (view.path_query === null || d.members.some((m) => m.path.includes(view.path_query!)));
        if (pass) ids.push(g);
      }
      this.order = ids;
    }
    this.view_revision += 1;
    return { visible_groups: this.visible_ids().length, view_revision: this.view_revision };
  }

  group_window(start: number, count: number): Uint8Array {
    const ids = this.visible_ids();
    const from = Math.min(start, ids.length);
    const rows = ids.slice(from, from + count).map((g) => this.row(g));
    return window_bytes({ rows, start: from, total: ids.length });
  }

  set_mark(g: number, item: number, value: unknown, record = true): GroupDetailDto {
    if (value !== null && value !== undefined && value !== "keep" && value !== "remove") {
      throw new Rejection({
        kind: "NotImplemented",
        command: "set_member_mark",
        message: "unknown mark value; expected 'keep' | 'remove' | null",
      } satisfies CommandErrorDto);
    }
    const d = this.group(g);
    if (d.dismissed) throw err("GroupDismissed", { group_id: g, message: DISMISSED_TEXT });
    const member = d.members.find((m) => m.item_id === item);
    if (!member) throw err("ItemNotFound", { group_id: g, item_id: item });
    const mark: Mark | null = value === "keep" ? "Keep" : value === "remove" ? "Remove" : null;
    if (mark === "Remove") {
      if (member.folder_role?.kind === "Protected") throw err("ProtectedMember", { group_id: g, item_id: item });
      if (member.pinned) throw err("PinnedSurvivor", { group_id: g, item_id: item });
      const survivors = d.members.filter((m) => m.mark !== "Remove" && m.item_id !== item);
      if (survivors.length === 0) throw err("LeaveOneViolation", { group_id: g, message: "every group must keep at least one file" });
    }
    if (record) {
      this.undo.push({ group: g, item, before: member.mark, after: mark });
      this.redo = [];
    }
    member.mark = mark;
    member.mark_origin = mark === null ? null : "Hand";
    return this.copy(g);
  }

  replay(action: "undo" | "redo"): MarkChangeDto {
    const from = action === "undo" ? this.undo : this.redo;
    const to = action === "undo" ? this.redo : this.undo;
    const txn = from.pop();
    if (!txn) throw err("UndoEmpty", { message: `nothing to ${action}` });
    const member = this.group(txn.group).members.find((m) => m.item_id === txn.item)!;
    member.mark = action === "undo" ? txn.before : txn.after;
    member.mark_origin = member.mark === null ? null : "Hand";
    to.push(txn);
    return {
      group_id: txn.group,
      item_id: txn.item,
      mark: member.mark,
      undo_depth: this.undo.length,
      redo_depth: this.redo.length,
    };
  }

  removals(): RemovalRowDto[] {
    const rows: RemovalRowDto[] = [];
    for (const d of this.groups.values()) {
      if (d.dismissed) continue;
      const keeper = d.members.find((m) => m.mark !== "Remove");
      for (const m of d.members) {
        if (m.mark !== "Remove" || !keeper) continue;
        rows.push({
          group_id: d.group_id,
          item_id: m.item_id,
          path: m.path,
          size_bytes: m.size_bytes,
          mtime_ns: m.mtime_unix * 1e9,
          keeper_path: keeper.path,
          keeper_size_bytes: keeper.size_bytes,
          delta_bytes: keeper.size_bytes - m.size_bytes,
        });
      }
    }
    return rows.sort((a, b) => b.size_bytes - a.size_bytes);
  }

  summary() {
    let groups_with_marks = 0;
    let removals_marked = 0;
    let removal_bytes = 0;
    let dismissed = 0;
    for (const d of this.groups.values()) {
      if (d.dismissed) {
        dismissed += 1;
        continue;
      }
      if (d.members.some((m) => m.mark !== null)) groups_with_marks += 1;
      for (const m of d.members) {
        if (m.mark === "Remove") {
          removals_marked += 1;
          removal_bytes += m.size_bytes;
        }
      }
    }
    return {
      decision: { groups_total: this.total - dismissed, groups_with_marks, removals_marked, removal_bytes, skipped_invalid: 0 },
      dismissed,
    };
  }

  /**
   * After a dismissal or undismissal that changed the group: a saved change empties the list (the
   * file holds them all); an unsaved one is listed, unless it undoes an unsaved change of the same
   * group, which brings the group back to what the file says.
   */
  private note_save(group_id: number, dismissed: boolean): void {
    if (this.save_error === null) {
      this.unsaved = [];
      return;
    }
    const at = this.unsaved.findIndex((u) => u.group_id === group_id);
    if (at >= 0 && this.unsaved[at].dismissed !== dismissed) this.unsaved.splice(at, 1);
    else if (at >= 0) this.unsaved[at].cause = this.save_error;
    else {
      this.unsaved.push({ group_id, dismissed, cause: this.save_error });
      this.unsaved.sort((a, b) => a.group_id - b.group_id);
    }
  }

  dismissal_summary(): DismissalSummaryDto {
    return {
      active: this.summary().dismissed,
      stale_records: 0,
      unsaved: structuredClone(this.unsaved),
      dismissed_before_rescan: 0,
      dismissed_before_rescan_group_ids: [],
    };
  }

  /** Answers the review commands on a fake bridge. */
  install(fake: FakeBridge): this {
    fake
      .on("group_view", (args) => this.group_view(args.view as GroupViewDto))
      .on("group_window", (args) => this.group_window(Number(args.start), Number(args.count)))
      .on("group_detail", (args) => this.copy(Number(args.groupId)))
      .on("set_member_mark", (args) => this.set_mark(Number(args.groupId), Number(args.itemId), args.mark))
      .on("pin_member", (args) => {
        const d = this.group(Number(args.groupId));
        if (d.dismissed) throw err("GroupDismissed", { group_id: d.group_id, message: DISMISSED_TEXT });
        const member = d.members.find((m) => m.item_id === Number(args.itemId));
        if (!member) throw err("ItemNotFound", { group_id: d.group_id, item_id: Number(args.itemId) });
        member.pinned = Boolean(args.pinned);
        if (member.pinned && member.mark === "Remove") member.mark = null;
        return this.copy(d.group_id);
      })
      .on("dismiss_group", (args) => {
        const d = this.group(Number(args.groupId));
        if (d.dismissed) return { ...this.copy(d.group_id), save_error: null };
        d.dismissed = true;
        for (const m of d.members) {
          m.mark = null;
          m.mark_origin = null;
          m.pinned = false;
        }
        this.note_save(d.group_id, true);
        return { ...this.copy(d.group_id), save_error: this.save_error };
      })
      .on("undismiss_group", (args) => {
        const d = this.group(Number(args.groupId));
        if (!d.dismissed) return { ...this.copy(d.group_id), save_error: null };
        d.dismissed = false;
        this.note_save(d.group_id, false);
        return { ...this.copy(d.group_id), save_error: this.save_error };
      })
      .on("promote_group", (args) => {
        const d = this.group(Number(args.groupId));
        d.promoted = true;
        d.contract_tier = "Verified";
        return this.copy(d.group_id);
      })
      .on("promote_all", () => ({ ...recorded<object>("promote_all", "all_dismissed"), groups_dismissed: 0 }))
      .on("undo_mark", () => this.replay("undo"))
      .on("redo_mark", () => this.replay("redo"))
      .on("decision_summary", () => this.summary().decision)
      .on("dismissal_summary", () => this.dismissal_summary())
      .on("folder_rollup", () => [
        { folder_id: 0, display_path: "/photos/album-0", group_count: 10, member_count: 30, bytes: 60_000_000 },
        { folder_id: 1, display_path: "/photos/album-1", group_count: 8, member_count: 20, bytes: 40_000_000 },
      ])
      .on("list_folder_roles", () => [])
      .on("export_report", () => recorded_report(FAKE_ACCOUNTING))
      .on("report_accounting", () => recorded_accounting(FAKE_ACCOUNTING))
      .on("removals_view", (args) => {
        const rows = this.removals();
        const start = Number(args.start);
        return { total_rows: rows.length, rows: rows.slice(start, start + Number(args.count)) };
      });
    return this;
  }
}
