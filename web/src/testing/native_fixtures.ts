// The native side's replies and events as recorded from the real command layer
// (tools/page_fixtures, refreshed with `make page-fixtures`), and the one check that ties every
// reply a fake builds by hand to the recorded reply of the same command: same keys, same types,
// same nesting; and the check of every recorded error and event against the page's types.
import { COMMAND_ERROR_FIELDS } from "../native/command_error";
import { EVENT_FIELDS } from "../native/commands";

/** One recorded call: its arguments and its reply, error or binary reply (hex). */
export interface RecordedCall {
  args: Record<string, unknown>;
  ok?: unknown;
  err?: unknown;
  bytes?: string;
}

export type Cases = Record<string, RecordedCall>;
export type RecordedEvents = Record<string, Record<string, unknown>>;

const files = import.meta.glob<{ default: unknown }>("./fixtures/*.json", { eager: true });

const commands = new Map<string, Cases>();
let events: RecordedEvents = {};
for (const [path, module] of Object.entries(files)) {
  const name = path.slice(path.lastIndexOf("/") + 1, -".json".length);
  if (name === "events") events = module.default as RecordedEvents;
  else commands.set(name, module.default as Cases);
}

function recorded_call(cmd: string, name: string): RecordedCall {
  const found = commands.get(cmd)?.[name];
  if (!found) throw new Error(`no recorded reply "${name}" of ${cmd}`);
  return found;
}

/** A fresh copy of a recorded reply of `cmd` (the case `name`, "default" unless given). */
export function recorded<T = unknown>(cmd: string, name = "default"): T {
  const call = recorded_call(cmd, name);
  if (!("ok" in call)) throw new Error(`the recorded case "${name}" of ${cmd} is not a reply`);
  return structuredClone(call.ok) as T;
}

/** A fresh copy of a recorded error of `cmd`. */
export function recorded_error(cmd: string, name: string): unknown {
  const call = recorded_call(cmd, name);
  if (!("err" in call)) throw new Error(`the recorded case "${name}" of ${cmd} is not an error`);
  return structuredClone(call.err);
}

/** The bytes of a recorded binary reply. */
export function recorded_bytes(cmd: string, name = "default"): Uint8Array {
  const hex = recorded_call(cmd, name).bytes;
  if (hex === undefined) throw new Error(`the recorded case "${name}" of ${cmd} is not binary`);
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  return bytes;
}

/** A fresh copy of a recorded event payload. */
export function recorded_event<T = unknown>(name: string, which = "real"): T {
  const payload = events[name]?.[which];
  if (payload === undefined) throw new Error(`no recorded event ${name} (${which})`);
  return structuredClone(payload) as T;
}

function kind_of(value: unknown): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  return typeof value;
}

function parsed_object(text: string): Record<string, unknown> | null {
  if (!text.startsWith("{")) return null;
  try {
    const value = JSON.parse(text) as unknown;
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Where `value` departs from the shape of `model`, or null. Null fits any type either way. */
export function shape_difference(model: unknown, value: unknown, path = "reply"): string | null {
  if (model === null || value === null) return null;
  const want = kind_of(model);
  const got = kind_of(value);
  if (want !== got) return `${path}: a ${got} where the native side answers a ${want}`;
  if (typeof model === "string") {
    const inner = parsed_object(model);
    if (inner === null) return null;
    const other = parsed_object(value as string);
    return other === null ? `${path}: not the JSON text the native side answers` : shape_difference(inner, other, path);
  }
  if (Array.isArray(model)) {
    const items = value as unknown[];
    if (model.length === 0) return null;
    for (let i = 0; i < items.length; i += 1) {
      const misses = model.map((m) => shape_difference(m, items[i], `${path}[${i}]`));
      if (!misses.includes(null)) return misses[0];
    }
    return null;
  }
  if (typeof model === "object") {
    const want_keys = Object.keys(model as object);
    const got_record = value as Record<string, unknown>;
    for (const key of want_keys) if (!(key in got_record)) return `${path}.${key}: missing (the native side answers it)`;
    for (const key of Object.keys(got_record)) if (!want_keys.includes(key)) return `${path}.${key}: not answered by the native side`;
    for (const key of want_keys) {
      const found = shape_difference((model as Record<string, unknown>)[key], got_record[key], `${path}.${key}`);
      if (found) return found;
    }
  }
  return null;
}

function first_fit(models: unknown[], value: unknown, label: string): string | null {
  if (models.length === 0) return null;
  const misses = models.map((model) => shape_difference(model, value, label));
  return misses.includes(null) ? null : misses[0];
}

/** Checks a reply a fake built for `cmd` against the recorded replies of that command. */
export function reply_shape_fault(cmd: string, value: unknown): string | null {
  const cases = commands.get(cmd);
  if (!cases || value instanceof Uint8Array || value instanceof ArrayBuffer) return null;
  const models = Object.values(cases).filter((c) => "ok" in c).map((c) => c.ok);
  // A JSON report and a CSV one are both texts: a text is held only to the form it is in.
  if (typeof value === "string" && parsed_object(value) === null) return null;
  const fault = first_fit(models.filter((m) => typeof value !== "string" || typeof m !== "string" || parsed_object(m) !== null), value, cmd);
  return fault;
}

/** Checks an error object a fake rejects with against recorded errors of the same kind. */
export function error_shape_fault(cmd: string, error: unknown): string | null {
  if (error === null || typeof error !== "object") return null;
  const kind = (error as { kind?: unknown }).kind;
  const models: unknown[] = [];
  for (const cases of commands.values()) {
    for (const c of Object.values(cases)) {
      if (c.err !== null && typeof c.err === "object" && (c.err as { kind?: unknown }).kind === kind) models.push(c.err);
    }
  }
  return first_fit(models, error, `${cmd} error ${String(kind)}`);
}

/** Checks an event payload a fake emits against the recorded payloads of that event. */
export function event_shape_fault(name: string, payload: unknown): string | null {
  const cases = events[name];
  return cases ? first_fit(Object.values(cases), payload, `event ${name}`) : null;
}

/** The recorded accounting (of a promoted real library), its figures changed by `accounting`. */
export function recorded_accounting(accounting: Record<string, number> = {}): Record<string, number> {
  const record = recorded<Record<string, number>>("report_accounting", "promoted");
  for (const [key, value] of Object.entries(accounting)) {
    if (!(key in record)) throw new Error(`the accounting has no ${key}`);
    record[key] = value;
  }
  return record;
}

/** The recorded JSON audit report (of a promoted real library), its accounting changed by `accounting`. */
export function recorded_report(accounting: Record<string, number> = {}): string {
  const report = JSON.parse(recorded<string>("export_report", "json")) as { report: { accounting: Record<string, number> } };
  for (const [key, value] of Object.entries(accounting)) {
    if (!(key in report.report.accounting)) throw new Error(`the report's accounting has no ${key}`);
    report.report.accounting[key] = value;
  }
  return JSON.stringify(report, null, 2);
}

/** A fresh copy of every recorded call by command and of every recorded event. */
export function recorded_fixtures(): { commands: Record<string, Cases>; events: RecordedEvents } {
  return structuredClone({ commands: Object.fromEntries(commands), events });
}

function is_record(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function member_faults(label: string, keys: string[], always: readonly string[], optional: readonly string[]): string[] {
  const faults: string[] = [];
  for (const key of keys) if (!always.includes(key) && !optional.includes(key)) faults.push(`${label}: ${key} is not a member the page knows`);
  for (const key of always) if (!keys.includes(key)) faults.push(`${label}: ${key} is missing`);
  return faults;
}

/**
 * Every recorded error kind, error field, event name or event member the page's types do not know
 * (an error sent as plain text is the shell's and has no kind).
 */
export function unknown_to_the_page(recorded_commands: Record<string, Cases>, recorded_events: RecordedEvents): string[] {
  const faults: string[] = [];
  const kinds: Record<string, readonly string[]> = COMMAND_ERROR_FIELDS;
  for (const [cmd, cases] of Object.entries(recorded_commands)) {
    for (const [name, call] of Object.entries(cases)) {
      if (!("err" in call) || typeof call.err === "string") continue;
      const label = `${cmd} (${name}) error`;
      if (!is_record(call.err) || typeof call.err.kind !== "string") {
        faults.push(`${label}: neither a text nor an object with a kind`);
        continue;
      }
      const { kind, ...fields } = call.err;
      const known = Object.hasOwn(kinds, kind) ? kinds[kind] : undefined;
      if (known === undefined) faults.push(`${label}: the kind ${kind} is not one the page knows`);
      else faults.push(...member_faults(`${label} ${kind}`, Object.keys(fields), known, []));
    }
  }
  const names: Record<string, { always: readonly string[]; optional: readonly string[] }> = EVENT_FIELDS;
  for (const [name, payloads] of Object.entries(recorded_events)) {
    const known = Object.hasOwn(names, name) ? names[name] : undefined;
    if (known === undefined) {
      faults.push(`event ${name}: not an event the page knows`);
      continue;
    }
    for (const [which, payload] of Object.entries(payloads)) {
      const label = `event ${name} (${which})`;
      if (!is_record(payload)) faults.push(`${label}: the payload is not an object`);
      else faults.push(...member_faults(label, Object.keys(payload), known.always, known.optional));
    }
  }
  return faults;
}
