// The three scan events, heard from before `start_scan` is sent: a fast scan may finish before the
// scan screen exists, so what arrives early is kept and handed to the screen when it attaches.
import { listen } from "../native/bridge";

export type ScanEvent =
  | { name: "scan-progress"; payload: unknown }
  | { name: "scan-complete"; payload: unknown }
  | { name: "scan-failed"; payload: unknown };

const NAMES = ["scan-progress", "scan-complete", "scan-failed"] as const;

export class ScanFeed {
  private early: ScanEvent[] = [];
  private handler: ((event: ScanEvent) => void) | null = null;
  private unsubscribes: (() => void)[] = [];
  private closed = false;

  /** Subscribes to the three events; resolves once all three are in place. */
  static async open(): Promise<ScanFeed> {
    const feed = new ScanFeed();
    for (const name of NAMES) {
      const unsubscribe = await listen(name, (payload) => feed.receive({ name, payload } as ScanEvent));
      feed.unsubscribes.push(unsubscribe);
    }
    return feed;
  }

  private receive(event: ScanEvent): void {
    if (this.closed) return;
    if (this.handler) this.handler(event);
    else this.early.push(event);
  }

  /** Delivers what arrived so far, in order, then every later event as it comes. */
  attach(handler: (event: ScanEvent) => void): void {
    if (this.closed) return;
    this.handler = handler;
    const early = this.early;
    this.early = [];
    for (const event of early) {
      if (this.closed) return;
      handler(event);
    }
  }

  /** Ends the subscriptions; nothing is delivered afterwards. */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.handler = null;
    this.early = [];
    for (const unsubscribe of this.unsubscribes) unsubscribe();
    this.unsubscribes = [];
  }
}
