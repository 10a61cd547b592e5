// The page's one road to the native side: commands through the `quendry` script message handler,
// events through `window.__quendry_event`.
//
// Every command answers a JSON text envelope: {"t":"ok","v":…} (the reply), {"t":"bin","b64":…}
// (raw bytes, `group_window` only) or {"t":"err","e":…} (a CommandError object or a plain text).

export type Args = Record<string, unknown>;
export type EventHandler = (payload: unknown) => void;

/** Carries one posted message to the native side and answers its reply envelope. */
export interface Transport {
  post(message: { cmd: string; args: Args }): Promise<unknown>;
}

interface WebkitHost {
  webkit?: { messageHandlers?: { quendry?: { postMessage(message: unknown): Promise<unknown> } } };
  __quendry_event?: (name: unknown, payload: unknown) => void;
}

const host = globalThis as unknown as WebkitHost;

const webkit_transport: Transport = {
  post(message) {
    const handler = host.webkit?.messageHandlers?.quendry;
    if (!handler) return Promise.reject("the native bridge is not available");
    return handler.postMessage(message);
  },
};

let transport: Transport = webkit_transport;

/** Replaces the transport (tests and the preview build); null restores the web view's. */
export function set_transport(next: Transport | null): void {
  transport = next ?? webkit_transport;
}

function decode_base64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Turns a reply envelope into the reply value, or throws the rejection it carries. */
export function open_envelope(reply: unknown): unknown {
  let envelope = reply;
  if (typeof reply === "string") {
    try {
      envelope = JSON.parse(reply);
    } catch {
      throw `malformed reply from the native side: ${reply.slice(0, 80)}`;
    }
  }
  if (envelope === null || typeof envelope !== "object") {
    throw "malformed reply from the native side";
  }
  const record = envelope as { t?: unknown; v?: unknown; b64?: unknown; e?: unknown };
  switch (record.t) {
    case "ok":
      return record.v ?? null;
    case "bin":
      if (typeof record.b64 !== "string") throw "malformed binary reply from the native side";
      return decode_base64(record.b64);
    case "err":
      throw record.e;
    default:
      throw "malformed reply from the native side";
  }
}

/** Sends one command; resolves with its reply, rejects with its CommandError object or text. */
export async function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  const reply = await transport.post({ cmd, args });
  return open_envelope(reply) as T;
}

const listeners = new Map<string, Set<EventHandler>>();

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
export function listen(name: string, handler: EventHandler): Promise<() => void> {
  let handlers = listeners.get(name);
  if (!handlers) {
    handlers = new Set();
    listeners.set(name, handlers);
  }
  const own = (payload: unknown) => handler(payload);
  handlers.add(own);
  return Promise.resolve(() => {
    listeners.get(name)?.delete(own);
  });
}

/** Delivers an event as the native side would (the fake bridge and tests). */
export function emit_event(name: string, payload: unknown): void {
  deliver(name, payload);
}
