// The CommandError a command is refused with, one member per kind the native command layer writes
// (app/records), and the failure every command rejects with. Its own module, so that the bridge
// and the record readers both import it without importing each other.
import type { SkipLedgerDto } from "./plan_records";

/**
 * Every kind with its fields by wire name, as the native side writes them (all always present).
 * The fixture test reads the recorded errors against this list, and the union below is checked
 * against it at compile time: a kind or field renamed on either side fails one of them.
 */
export const COMMAND_ERROR_FIELDS = {
  NotImplemented: ["command", "message"],
  LeaveOneViolation: ["group_id", "message"],
  GroupNotFound: ["group_id"],
  ItemNotFound: ["group_id", "item_id"],
  NoActiveReview: ["message"],
  NoLibrarySelected: ["message"],
  ScanFailed: ["message"],
  NotPromotable: ["group_id", "message"],
  PlanRefused: ["message"],
  NothingExecutable: ["message", "ledger"],
  ExecutionFailed: ["message"],
  RecoveryRequired: ["indeterminate", "message", "paths"],
  StaleUndo: ["group_id", "item_id", "message"],
  GroupDismissed: ["group_id", "message"],
  PinnedSurvivor: ["group_id", "item_id"],
  RoleOutsideLibrary: ["message"],
  RoleNotADirectory: ["message"],
  RoleDuplicate: ["existing_role_id"],
  RoleNotFound: ["role_id"],
  ProtectedMember: ["group_id", "item_id"],
  UndoEmpty: ["message"],
  SeriesLeaveOneViolation: ["group_id", "item_id", "message"],
  SeriesNotFound: ["series_key", "message"],
  SeriesStateRefused: ["series_key", "message"],
} as const;

export type CommandErrorKind = keyof typeof COMMAND_ERROR_FIELDS;

interface InGroup {
  group_id: number;
}
interface OfMember extends InGroup {
  item_id: number;
}
interface Worded {
  message: string;
}
interface OfSeries extends Worded {
  series_key: string;
}

/** A CommandError by its wire names; `kind` tells the members apart. */
export type CommandErrorDto =
  | ({ kind: "NotImplemented"; command: string } & Worded)
  | ({ kind: "LeaveOneViolation" } & InGroup & Worded)
  | ({ kind: "GroupNotFound" } & InGroup)
  | ({ kind: "ItemNotFound" } & OfMember)
  | ({ kind: "NoActiveReview" } & Worded)
  | ({ kind: "NoLibrarySelected" } & Worded)
  | ({ kind: "ScanFailed" } & Worded)
  | ({ kind: "NotPromotable" } & InGroup & Worded)
  | ({ kind: "PlanRefused" } & Worded)
  | ({ kind: "NothingExecutable"; ledger: SkipLedgerDto } & Worded)
  | ({ kind: "ExecutionFailed" } & Worded)
  /** `paths`: the unresolved paths, in byte order. */
  | ({ kind: "RecoveryRequired"; indeterminate: number; paths: string[] } & Worded)
  | ({ kind: "StaleUndo" } & OfMember & Worded)
  | ({ kind: "GroupDismissed" } & InGroup & Worded)
  | ({ kind: "PinnedSurvivor" } & OfMember)
  | ({ kind: "RoleOutsideLibrary" } & Worded)
  | ({ kind: "RoleNotADirectory" } & Worded)
  | { kind: "RoleDuplicate"; existing_role_id: number }
  | { kind: "RoleNotFound"; role_id: number }
  | ({ kind: "ProtectedMember" } & OfMember)
  | ({ kind: "UndoEmpty" } & Worded)
  | ({ kind: "SeriesLeaveOneViolation" } & OfMember & Worded)
  | ({ kind: "SeriesNotFound" } & OfSeries)
  | ({ kind: "SeriesStateRefused" } & OfSeries);

/** The member of the union of one kind. */
export type CommandErrorOf<K extends CommandErrorKind> = Extract<CommandErrorDto, { kind: K }>;

// The union and the list name the same kinds with the same fields (a mismatch does not compile).
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type Holds<T extends true> = T;
type FieldsAgree = {
  [K in CommandErrorKind]: Same<Exclude<keyof CommandErrorOf<K>, "kind">, (typeof COMMAND_ERROR_FIELDS)[K][number]>;
};
export type CommandErrorListChecked = [
  Holds<Same<CommandErrorDto["kind"], CommandErrorKind>>,
  Holds<false extends FieldsAgree[CommandErrorKind] ? false : true>,
];

/** A refused or failed command: the CommandError it carried, or the shell's plain text. */
export class CommandFailure extends Error {
  /** The CommandError's kind; null for a plain text (the shell's refusals, a malformed reply). */
  readonly kind: CommandErrorKind | null;
  /** The CommandError's fields by their wire names (group_id, ledger, …); empty for a text. */
  readonly fields: Readonly<Record<string, unknown>>;

  constructor(kind: CommandErrorKind | null, message: string, fields: Readonly<Record<string, unknown>> = {}) {
    super(message);
    this.name = "CommandFailure";
    this.kind = kind;
    this.fields = fields;
  }

  /** The CommandError itself, or null for a plain text. */
  get error(): CommandErrorDto | null {
    // The fields are the error object as the native side wrote it, "kind" included.
    return this.kind === null ? null : ({ ...this.fields, kind: this.kind } as CommandErrorDto);
  }
}

/**
 * The CommandError a caught failure carries: a `CommandFailure`'s, or an error object handed on
 * as it is (a fake's, a screen's own); null for anything else.
 */
export function command_error(failure: unknown): CommandErrorDto | null {
  if (failure instanceof CommandFailure) return failure.error;
  if (failure !== null && typeof failure === "object" && typeof (failure as { kind?: unknown }).kind === "string") {
    return failure as CommandErrorDto;
  }
  return null;
}
