// The three scan events, heard from before `start_scan` is sent: a fast scan may finish before the
// scan screen exists, so what arrives early is kept and handed to the screen when it attaches.
import { listen } from "../native/bridge";
import type { EventMap } from "../native/commands";

type ScanEventName = "scan-progress" | "scan-complete" | "scan-failed";

/** One scan event with its payload as the native side sends it. */
export type ScanEvent = { [N in ScanEventName]: { name: N; payload: EventMap[N] } }[ScanEventName];

export class ScanFeed {
  private early: ScanEvent[] = [];
  private handler: ((event: ScanEvent) => void) | null = null;
  private unsubscribes: (() => void)[] = [];
  private closed = false;

  /** Subscribes to the three events; resolves once all three are in place. */
  static async open(): Promise<ScanFeed> {
    const feed = new ScanFeed();
    const hear = (event: ScanEvent) => feed.receive(event);
    feed.unsubscribes.push(await listen("scan-progress", (payload) => hear({ name: "scan-progress", payload })));
    feed.unsubscribes.push(await listen("scan-complete", (payload) => hear({ name: "scan-complete", payload })));
    feed.unsubscribes.push(await listen("scan-failed", (payload) => hear({ name: "scan-failed", payload })));
    return feed;
  }

  /**
   * Puts events heard before this feed was open (those a page loaded again reads of the scan)
   * ahead of every event heard since: what the screen gets first is the older. A final event
   * told twice is heard once by the screen, which stops listening after it.
   */
  seed(events: readonly ScanEvent[]): void {
    if (this.closed) return;
    if (this.handler) {
      for (const event of events) this.handler(event);
      return;
    }
    this.early = [...events, ...this.early];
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
