// A stand-in for the native side: answers commands from a table of handlers with the same reply
// envelopes the shell sends, records every call and delivers events. Used by the unit tests and
// by the preview build that renders the page outside the desktop window.
//
// Every reply, rejection and event a fake builds is held to the shape the real command layer
// answers (the recorded fixtures): a difference fails the test that made it.
import { emit_event, set_transport, type Args, type Transport } from "../native/bridge";
import type { EventName } from "../native/commands";
import { error_shape_fault, event_shape_fault, reply_shape_fault } from "./native_fixtures";

export type FakeHandler = (args: Args) => unknown;

export interface FakeCall {
  cmd: string;
  args: Args;
}

/** Thrown by a handler to reject with exactly this value (a CommandError object or a text). */
export class Rejection {
  constructor(readonly value: unknown) {}
}

const shape_faults: string[] = [];

/** The shape faults seen since the last call, emptied (the test container fails a test on them). */
export function take_shape_faults(): string[] {
  return shape_faults.splice(0, shape_faults.length);
}

function note_fault(fault: string | null): void {
  if (fault !== null) shape_faults.push(fault);
}

function encode_base64(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export class FakeBridge implements Transport {
  readonly calls: FakeCall[] = [];
  private readonly handlers = new Map<string, FakeHandler>();

  constructor(handlers: Record<string, FakeHandler> = {}) {
    for (const [cmd, handler] of Object.entries(handlers)) this.handlers.set(cmd, handler);
  }

  /** Sets (or replaces) the handler of one command. */
  on(cmd: string, handler: FakeHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Makes this fake the page's transport. */
  install(): this {
    set_transport(this);
    return this;
  }

  /** Sends an event; its payload is held to the recorded ones of that event. */
  emit(name: EventName, payload: unknown): void {
    note_fault(event_shape_fault(name, payload));
    emit_event(name, payload);
  }

  names(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  async post(message: { cmd: string; args: Args }): Promise<unknown> {
    const args = message.args ?? {};
    this.calls.push({ cmd: message.cmd, args });
    const handler = this.handlers.get(message.cmd);
    if (!handler) return JSON.stringify({ t: "err", e: `command ${message.cmd} not found` });
    try {
      const value = await handler(args);
      if (value instanceof Uint8Array) return JSON.stringify({ t: "bin", b64: encode_base64(value) });
      if (value instanceof ArrayBuffer) {
        return JSON.stringify({ t: "bin", b64: encode_base64(new Uint8Array(value)) });
      }
      note_fault(reply_shape_fault(message.cmd, value ?? null));
      return JSON.stringify({ t: "ok", v: value ?? null });
    } catch (err) {
      const e = err instanceof Rejection ? err.value : err instanceof Error ? err.message : err;
      note_fault(error_shape_fault(message.cmd, e));
      return JSON.stringify({ t: "err", e });
    }
  }
}

/** A promise with its settle functions, for replies a test releases when it chooses. */
export function deferred<T = unknown>(): {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
} {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
