// How every screen turns a failure into one line of text.
import { CommandFailure, command_error, type CommandErrorDto } from "../native/command_error";

const UNDISPLAYABLE = "Unexpected error (details could not be displayed)";

/** The page's own words for a kind that came without a message: the fixed texts, else the kind. */
export function unworded_text(error: CommandErrorDto): string {
  switch (error.kind) {
    case "ProtectedMember":
      return "Protected member — this file is inside a Protected folder; removal marks are refused. Manage roles in the Folders panel.";
    case "GroupDismissed":
      return "Group dismissed — marks are inert until the group is undismissed.";
    default:
      return error.kind;
  }
}

function json_text(value: unknown): string | undefined {
  try {
    return JSON.stringify(value);
  } catch {
    return undefined;
  }
}

function message_of(value: unknown): string | undefined {
  if (value === null || typeof value !== "object") return undefined;
  const message = (value as { message?: unknown }).message;
  return typeof message === "string" ? message : undefined;
}

/**
 * A failure (a CommandError, the shell's plain text or a script error) as one line: a CommandError
 * with a message as "{kind}: {message}", one without in the words `unworded` gives it (a screen
 * that words those kinds its own way passes its own); anything else as its message or its text.
 */
export function format_error(error: unknown, unworded: (error: CommandErrorDto) => string = unworded_text): string {
  if (typeof error === "string") return error;
  const message = message_of(error);
  const carried = command_error(error);
  if (carried === null) {
    if (message !== undefined) return message;
    const text = json_text(error);
    if (text !== undefined) return text;
    return error !== null && typeof error === "object" ? UNDISPLAYABLE : String(error);
  }
  if (message !== undefined && message !== "") return `${carried.kind}: ${message}`;
  return unworded(carried);
}

/** The message of an error value, when it carries one. */
export function error_message(error: unknown): string | null {
  if (error !== null && typeof error === "object") {
    const { kind, message } = error as { kind?: unknown; message?: unknown };
    // A failure the shell sent as plain text (kind null) carries no message of its own.
    if (kind === null) return null;
    if (typeof message === "string" && message !== "") return message;
  }
  return null;
}

/** A failure as the measurement report writes it: a command's refusal as the CommandError (or text) it carried. */
export function json_or_text(value: unknown): string {
  if (value instanceof CommandFailure) return json_or_text(value.kind === null ? value.message : value.fields);
  try {
    const text = JSON.stringify(value);
    if (text !== undefined) return text;
  } catch {
    // Falls through to plain text.
  }
  return String(value);
}
