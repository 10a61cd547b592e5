// Every command the page sends, by name: the arguments it takes and the reply it answers, as the
// native command layer reads and writes them (app/commands, app/records); and every event the
// native side sends, with its payload. `invoke` and `listen` in bridge.ts take their types from
// here, so a wrong argument, reply field, event name or payload field does not compile.
import type { BulkRuleSummary, FolderRoleKind, KeepPreference, RuleScope, FolderRoleRowDto } from "./bulk_records";
import type {
  DismissalChangeDto,
  DismissalSummaryDto,
  FolderRollupRowDto,
  GroupDetailDto,
  GroupViewDto,
  GroupViewResultDto,
  MarkChangeDto,
  MarkValue,
  PromoteAllDto,
  RemovalsSortKey,
  RemovalsViewDto,
} from "./review_records";
import type { SeriesListDto } from "./series_records";
import type { AuditAccounting, CopyReportDto, PlanPreview, RunReportDto } from "./plan_records";
import type { PageStoppedDto, SessionStateDto } from "./session_records";
import type {
  AppVersionDto,
  CapabilitiesDto,
  DecisionSummary,
  DragDropDto,
  LibraryDto,
  RecoveryReport,
  RememberedLibrary,
  ScanCompleteDto,
  ScanFailedDto,
  ScanProgressDto,
  ThumbsWarmedDto,
  TrashCheckDto,
  UpdateProgressDto,
} from "./records";

/** The keep-preference rule `apply_bulk_rule` takes. */
export interface BulkRuleDto {
  keep: KeepPreference[];
  scope: RuleScope;
  dry_run: boolean;
}

/** What `add_folder_role` answers: the new role, without the counts a listed row carries. */
export interface FolderRoleDto {
  role_id: number;
  role: FolderRoleKind;
  display_path: string;
  rank: number;
}

/** What `shell:update_check` answers when a newer version is published. */
export interface UpdateOfferDto {
  version: string;
  currentVersion: string;
}

/** A command that takes no arguments. */
type None = undefined;

interface GroupId {
  groupId: number;
}
interface MemberId extends GroupId {
  itemId: number;
}
interface PlanDigest {
  planDigest: string;
}

export interface CommandMap {
  // The library and the scan.
  select_library: { args: { root: string }; reply: LibraryDto };
  list_remembered_libraries: { args: None; reply: RememberedLibrary[] };
  /** The remembered list's file was damaged or unreadable: the line the picker shows, answered
   * once; else null. */
  remembered_list_notice: { args: None; reply: string | null };
  start_scan: { args: { discardReview?: boolean | null }; reply: null };
  cancel_scan: { args: None; reply: null };

  // The review.
  group_view: { args: { view: GroupViewDto }; reply: GroupViewResultDto };
  /** The rows as packed bytes (see review/group_window.ts). */
  group_window: { args: { start: number; count: number }; reply: Uint8Array };
  group_detail: { args: GroupId; reply: GroupDetailDto };
  set_member_mark: { args: MemberId & { mark: MarkValue }; reply: GroupDetailDto };
  pin_member: { args: MemberId & { pinned: boolean }; reply: GroupDetailDto };
  undo_mark: { args: None; reply: MarkChangeDto };
  redo_mark: { args: None; reply: MarkChangeDto };
  decision_summary: { args: None; reply: DecisionSummary };
  /** The audit report's accounting alone, read without building the report's plan. */
  report_accounting: { args: None; reply: AuditAccounting };
  dismiss_group: { args: GroupId; reply: DismissalChangeDto };
  undismiss_group: { args: GroupId; reply: DismissalChangeDto };
  dismissal_summary: { args: None; reply: DismissalSummaryDto };
  promote_group: { args: GroupId; reply: GroupDetailDto };
  promote_all: { args: None; reply: PromoteAllDto };
  folder_rollup: { args: None; reply: FolderRollupRowDto[] };
  removals_view: {
    args: { start: number; count: number; sort?: RemovalsSortKey | null };
    reply: RemovalsViewDto;
  };

  // Bulk rules and folder roles.
  apply_bulk_rule: { args: { rule: BulkRuleDto }; reply: BulkRuleSummary };
  clear_rule_marks: { args: None; reply: BulkRuleSummary };
  add_folder_role: { args: { path: string; role: FolderRoleKind }; reply: FolderRoleDto };
  remove_folder_role: { args: { roleId: number }; reply: null };
  list_folder_roles: { args: None; reply: FolderRoleRowDto[] };
  set_preferred_rank: { args: { roleId: number; rank: number }; reply: null };

  // Burst series.
  list_series: { args: None; reply: SeriesListDto };
  set_series_params: { args: { windowNs: number; minSize: number }; reply: SeriesListDto };
  set_series_collapsed: { args: { seriesKey: string; collapsed: boolean }; reply: null };
  set_series_lead: { args: { seriesKey: string; itemId: number }; reply: null };

  // Plans, runs and the report.
  plan_preview: { args: None; reply: PlanPreview };
  plan_preview_subset: { args: None; reply: PlanPreview };
  confirm_plan: { args: PlanDigest; reply: PlanPreview };
  execute_plan: { args: PlanDigest; reply: RunReportDto };
  copy_plan_to_folder: { args: PlanDigest & { destination: string }; reply: CopyReportDto };
  recovery_report: { args: None; reply: RecoveryReport };
  /** The person checked these unresolved files: they stop blocking scans; answers the report after it. */
  resolve_unresolved: { args: { paths: string[] }; reply: RecoveryReport };
  /** The report as text (JSON or CSV). */
  export_report: { args: { format: "Json" | "Csv" }; reply: string };

  // The application.
  app_version: { args: None; reply: AppVersionDto };
  capabilities: { args: None; reply: CapabilitiesDto };
  verify_trash: { args: None; reply: TrashCheckDto };

  // A page loaded again (after its process died, or a reload) rebuilds its screen from these.
  session_state: { args: None; reply: SessionStateDto };
  /**
   * The answer of an asynchronous call, as the call itself answers (now, or when it ends); null
   * when nothing is kept under that id.
   */
  call_outcome: { args: { callId: number }; reply: RunReportDto | CopyReportDto | GroupDetailDto | PromoteAllDto | null };
  /** The page has the call's answer: it is not kept any longer. The bridge sends it. */
  drop_outcome: { args: { callId: number }; reply: null };
  /**
   * The person read the recovery notice made of the library's reports answered up to number
   * `answered` (session_state counts them): a page loaded again no longer shows it.
   */
  acknowledge_recovery: { args: { answered: number }; reply: null };

  // The measurement workload.
  bench_enabled: { args: None; reply: boolean };
  bench_mode: { args: None; reply: string };
  bench_library: { args: None; reply: string };
  bench_mark: { args: { stage: string }; reply: null };
  bench_report: { args: { report: string }; reply: null };

  // The desktop shell's own services.
  /** The chosen folder, or null when cancelled. The shell reads no arguments. */
  "shell:open_folder": { args: { directory: boolean; multiple: boolean; title?: string }; reply: string | null };
  "shell:update_check": { args: None; reply: UpdateOfferDto | null };
  "shell:update_install": { args: None; reply: null };
  /** Why the page before this one stopped, told once; null when it did not. */
  "shell:page_stopped": { args: None; reply: PageStoppedDto | null };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]["args"];
export type CommandReply<C extends CommandName> = CommandMap[C]["reply"];

/** The argument list after the name: nothing for a command without arguments, else its record. */
export type ArgumentList<C extends CommandName> = CommandArgs<C> extends None ? [] : [args: CommandArgs<C>];

/** Every event the native side sends, by name, with its payload. */
export interface EventMap {
  // The scan job and the thumbnail warm-up (app/commands).
  "scan-progress": ScanProgressDto;
  "scan-complete": ScanCompleteDto;
  "scan-failed": ScanFailedDto;
  "thumbs-warmed": ThumbsWarmedDto;

  // The desktop shell (app/shell).
  "shell:drag-drop": DragDropDto;
  "shell:update-progress": UpdateProgressDto;
}

export type EventName = keyof EventMap;

/**
 * Every event's payload members by name: those always sent, and those a payload may leave out.
 * The fixture test reads the recorded events against this list, and the map above is checked
 * against it at compile time, so the two cannot drift apart.
 */
export const EVENT_FIELDS = {
  "scan-progress": { always: ["phase", "scanned", "total"], optional: [] },
  "scan-complete": {
    always: [
      "groups",
      "skipped_invalid",
      "dismissed",
      "stale_dismissals",
      "unreadable_folders",
      "unreadable_folder_paths",
      "dismissed_before_rescan",
      "dismissed_before_rescan_group_ids",
    ],
    optional: ["files_considered"],
  },
  "scan-failed": { always: ["message"], optional: [] },
  "thumbs-warmed": { always: ["done", "total"], optional: [] },
  "shell:drag-drop": { always: ["type", "paths"], optional: [] },
  "shell:update-progress": { always: ["event"], optional: ["chunkLength", "contentLength"] },
} as const;

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type Holds<T extends true> = T;
// A key is optional exactly when an empty record fits it.
type RequiredKeys<T> = { [K in keyof T]-?: {} extends Pick<T, K> ? never : K }[keyof T];
type OptionalKeys<T> = Exclude<keyof T, RequiredKeys<T>>;
type EventFieldsAgree = {
  [N in EventName]: Same<
    [RequiredKeys<EventMap[N]>, OptionalKeys<EventMap[N]>],
    [(typeof EVENT_FIELDS)[N]["always"][number], (typeof EVENT_FIELDS)[N]["optional"][number]]
  >;
};
export type EventListChecked = [
  Holds<Same<EventName, keyof typeof EVENT_FIELDS>>,
  Holds<false extends EventFieldsAgree[EventName] ? false : true>,
];
