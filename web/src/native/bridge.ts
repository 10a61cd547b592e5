// The page's one road to the native side: commands as POSTs to the bridge's path of the page's own
// origin (app://localhost/bridge), events through `window.__quendry_event`.
//
// Every command answers a JSON text envelope: {"t":"ok","v":…} (the reply), {"t":"bin","b64":…}
// (raw bytes, `group_window` only) or {"t":"err","e":…} (a CommandError object or a plain text).
// A rejection is always a `CommandFailure` (command_error.ts). The answer of an asynchronous call
// also names the call ({…,"call":N}): the native side keeps it until the page says it has it, so
// that a page whose process died before the answer came leaves it for the next page.
import { CommandFailure, type CommandErrorKind } from "./command_error";
import type { ArgumentList, CommandName, CommandReply, EventMap, EventName } from "./commands";

export type Args = Record<string, unknown>;
export type EventHandler<N extends EventName = EventName> = (payload: EventMap[N]) => void;

/** Carries one posted message to the native side and answers its reply envelope. */
export interface Transport {
  post(message: { cmd: string; args: Args }): Promise<unknown>;
}

interface EventHost {
  __quendry_event?: (name: unknown, payload: unknown) => void;
}

/** Where the page posts its calls: a path of its own origin that no asset has. */
export const BRIDGE_PATH = "/bridge";

/** The failure a rejection value stands for (a CommandError object or a text). */
function command_failure(value: unknown): CommandFailure {
  if (typeof value === "string") return new CommandFailure(null, value);
  if (value !== null && typeof value === "object" && !Array.isArray(value)) {
    const fields = value as Record<string, unknown>;
    // The kind is the native side's word: the fixture test holds the page's kinds to its own.
    const kind = typeof fields.kind === "string" ? (fields.kind as CommandErrorKind) : null;
    if (typeof fields.message === "string") return new CommandFailure(kind, fields.message, fields);
    return new CommandFailure(kind, kind === null ? JSON.stringify(value) : "", fields);
  }
  return new CommandFailure(null, JSON.stringify(value) ?? String(value));
}

const host = globalThis as unknown as EventHost;

/**
 * The web view's transport: the message as JSON text in the body of a POST, the envelope as the
 * answer's body, whatever its status. `fetch` is looked up at each call.
 */
export const scheme_transport: Transport = {
  async post(message) {
    let body: string;
    try {
      body = JSON.stringify(message);
    } catch {
      throw new CommandFailure(null, `the arguments of ${message.cmd} cannot be written as JSON`);
    }
    let response: Response;
    try {
      response = await globalThis.fetch(BRIDGE_PATH, { method: "POST", body, cache: "no-store" });
    } catch (err) {
      const detail = err instanceof Error ? err.message : String(err);
      throw new CommandFailure(null, `the native bridge did not answer ${message.cmd}: ${detail}`);
    }
    return response.text();
  },
};

let transport: Transport = scheme_transport;

/** Replaces the transport (tests and the preview build); null restores the web view's. */
export function set_transport(next: Transport | null): void {
  transport = next ?? scheme_transport;
}

function decode_base64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

interface Envelope {
  t?: unknown;
  v?: unknown;
  b64?: unknown;
  e?: unknown;
  call?: unknown;
}

function parse_envelope(reply: unknown): Envelope {
  let envelope = reply;
  if (typeof reply === "string") {
    try {
      envelope = JSON.parse(reply);
    } catch {
      throw new CommandFailure(null, `malformed reply from the native side: ${reply.slice(0, 80)}`);
    }
  }
  if (envelope === null || typeof envelope !== "object") {
    throw new CommandFailure(null, "malformed reply from the native side");
  }
  return envelope as Envelope;
}

/** Turns a reply envelope into the reply value, or throws the rejection it carries. */
export function open_envelope(reply: unknown): unknown {
  return open_parsed(parse_envelope(reply));
}

function open_parsed(record: Envelope): unknown {
  switch (record.t) {
    case "ok":
      return record.v ?? null;
    case "bin":
      if (typeof record.b64 !== "string") throw new CommandFailure(null, "malformed binary reply from the native side");
      return decode_base64(record.b64);
    case "err":
      throw command_failure(record.e);
    default:
      throw new CommandFailure(null, "malformed reply from the native side");
  }
}

/** Sends one command; resolves with its reply, rejects with a `CommandFailure`. */
export async function invoke<C extends CommandName>(cmd: C, ...args: ArgumentList<C>): Promise<CommandReply<C>> {
  const sent: Args = { ...args[0] };
  let reply: unknown;
  try {
    reply = await transport.post({ cmd, args: sent });
  } catch (err) {
    throw err instanceof CommandFailure ? err : command_failure(err instanceof Error ? err.message : err);
  }
  const envelope = parse_envelope(reply);
  if (typeof envelope.call === "number") say_answer_taken(envelope.call);
  // The reply's shape is the native side's word for it (see commands.ts).
  return open_parsed(envelope) as CommandReply<C>;
}

/** The answer of call `call_id` reached this page: the native side need not keep it any longer. */
function say_answer_taken(call_id: number): void {
  transport.post({ cmd: "drop_outcome", args: { callId: call_id } }).catch((err: unknown) => {
    console.error(`[bridge] drop_outcome ${call_id} failed:`, err);
  });
}

const listeners = new Map<string, Set<(payload: unknown) => void>>();

function deliver(name: unknown, payload: unknown): void {
  if (typeof name !== "string") return;
  const handlers = listeners.get(name);
  if (!handlers) return;
  let value = payload;
  // Payloads are objects; a shell that hands them over as JSON text is read the same way.
  if (typeof payload === "string") {
    try {
      value = JSON.parse(payload);
    } catch {
      value = payload;
    }
  }
  for (const handler of [...handlers]) {
    try {
      handler(value);
    } catch (err) {
      console.error(`[bridge] ${name} handler failed:`, err);
    }
  }
}

host.__quendry_event = deliver;

/** Subscribes to a named event; resolves with the unsubscribe operation. */
export function listen<N extends EventName>(name: N, handler: EventHandler<N>): Promise<() => void> {
  let handlers = listeners.get(name);
  if (!handlers) {
    handlers = new Set();
    listeners.set(name, handlers);
  }
  // The payload's shape is the native side's word for it (see commands.ts).
  const own = (payload: unknown) => handler(payload as EventMap[N]);
  handlers.add(own);
  return Promise.resolve(() => {
    listeners.get(name)?.delete(own);
  });
}

/** Delivers an event as the native side would, payload unchecked (the fake bridge and tests). */
export function emit_event(name: EventName, payload: unknown): void {
  deliver(name, payload);
}
