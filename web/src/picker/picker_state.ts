// The start screen's state and operations, apart from its drawing: the remembered libraries and
// accepted formats, picking a library (see pick_library.ts), the folder dialog and drops on the
// window. Answers and drops that arrive after the screen has gone are ignored, except a scan that
// started: the shell still takes that one.
import { batch, createSignal } from "solid-js";
import { invoke } from "../native/bridge";
import { command_error } from "../native/command_error";
import type { CapabilitiesDto, LibraryDto, RememberedLibrary } from "../native/records";
import { listen_drag_drop, open_folder } from "../native/shell";
import type { ScanFeed } from "../scan/scan_feed";
import { format_error } from "../util/format_error";
import { pick_library } from "./pick_library";
import { typed_root } from "./typed_path";

/** What the person used to pick a library: its refusal shows beside it. A drop counts as the
 * folder button's, whose line invites it. */
export type PickOrigin = { kind: "row"; root: string } | { kind: "paste" } | { kind: "choose" };

/** A pick that was refused, shown where it was made. */
export interface PickRefusal {
  at: PickOrigin;
  text: string;
  /** The library's journal holds files to check first: the refusal leads to the recovery report. */
  recovery: boolean;
}

export const same_origin = (a: PickOrigin, b: PickOrigin) =>
  a.kind === b.kind && (a.kind !== "row" || (b.kind === "row" && a.root === b.root));

export interface PickerStateOptions {
  /** `select_library` answered (before the scan starts). */
  on_selected(library: LibraryDto): void;
  /** The scan started: the shell shows the scan screen. */
  on_started(library: LibraryDto, feed: ScanFeed): void;
  /** The user declined to discard the open review. */
  on_keep_review(): void;
  confirm?(text: string): boolean;
  /** Shows the recovery report of the library just selected; `opener` is the button that asked. */
  on_open_recovery?(opener: HTMLElement): void;
  /** False while another screen shows over the picker (the recovery report): drops are ignored. */
  active?: boolean;
}

export function create_picker_state(options: PickerStateOptions) {
  const [remembered, set_remembered] = createSignal<RememberedLibrary[]>([]);
  const [capabilities, set_capabilities] = createSignal<CapabilitiesDto | null>(null);
  const [busy, set_busy] = createSignal(false);
  const [error, set_error] = createSignal<string | null>(null);
  const [notice, set_notice] = createSignal<string | null>(null);
  const [refusal, set_refusal] = createSignal<PickRefusal | null>(null);
  const [drag_over, set_drag_over] = createSignal(false);
  const [dialog_unavailable, set_dialog_unavailable] = createSignal(false);
  let closed = false;
  let stop_drops: (() => void) | null = null;

  const demos = () => remembered().filter((row) => row.root.startsWith("mock://"));
  const libraries = () => remembered().filter((row) => !row.root.startsWith("mock://"));

  async function pick(root: string, at: PickOrigin) {
    if (busy() || closed) return;
    batch(() => {
      set_busy(true);
      set_error(null);
      set_refusal(null);
    });
    const outcome = await pick_library(root, {
      confirm: options.confirm ?? ((text) => window.confirm(text)),
      selected: (library) => options.on_selected(library),
    });
    if (closed) {
      if (outcome.kind === "started") options.on_started(outcome.library, outcome.feed);
      return;
    }
    if (outcome.kind === "started") {
      options.on_started(outcome.library, outcome.feed);
    } else if (outcome.kind === "kept_review") {
      set_busy(false);
      options.on_keep_review();
    } else {
      const recovery = command_error(outcome.error)?.kind === "RecoveryRequired";
      batch(() => {
        set_refusal({ at, text: format_error(outcome.error), recovery });
        set_busy(false);
      });
    }
  }

  /** A typed (or pasted) path: chosen as a root when it can be one, else refused beside the field. */
  function pick_typed(text: string) {
    if (busy() || closed) return;
    const typed = typed_root(text);
    if (typed.kind === "root") {
      void pick(typed.root, { kind: "paste" });
      return;
    }
    batch(() => {
      set_error(null);
      set_refusal({ at: { kind: "paste" }, text: typed.text, recovery: false });
    });
  }

  async function choose_folder() {
    if (busy()) return;
    let path: string | null;
    try {
      path = await open_folder();
    } catch (err) {
      console.warn("[picker] native folder dialog unavailable:", err);
      set_dialog_unavailable(true);
      return;
    }
    if (path !== null && !closed) void pick(path, { kind: "choose" });
  }

  /** Reads the remembered libraries: at start, and again when the picker shows after the report. */
  function read_remembered() {
    invoke("list_remembered_libraries").then(
      (rows) => {
        if (!closed) set_remembered(Array.isArray(rows) ? rows : []);
      },
      (err) => {
        if (!closed) set_error(format_error(err));
      },
    );
  }

  /** Reads the remembered libraries, the word on a list whose file could not be read (the native
   * side gives it once) and the accepted formats, and starts taking drops. */
  function start() {
    read_remembered();
    invoke("remembered_list_notice").then(
      (text) => {
        if (!closed && typeof text === "string") set_notice(text);
      },
      () => undefined,
    );
    invoke("capabilities").then(
      (caps) => {
        if (!closed && Array.isArray(caps?.accepted_extensions)) set_capabilities(caps);
      },
      () => undefined,
    );
    listen_drag_drop((event) => {
      if (closed || options.active === false) return;
      if (event.type === "enter" || event.type === "over") set_drag_over(true);
      else if (event.type === "leave") set_drag_over(false);
      else {
        set_drag_over(false);
        if (!busy() && event.paths.length > 0) void pick(event.paths[0], { kind: "choose" });
      }
    }).then(
      (unsubscribe) => {
        if (closed) unsubscribe();
        else stop_drops = unsubscribe;
      },
      (err) => console.warn("[picker] drag-drop unavailable:", err),
    );
  }

  /** The screen has gone: later answers and drops are ignored. */
  function dispose() {
    closed = true;
    stop_drops?.();
  }

  return {
    remembered,
    demos,
    libraries,
    capabilities,
    busy,
    error,
    notice,
    refusal,
    drag_over,
    dialog_unavailable,
    pick,
    pick_typed,
    choose_folder,
    start,
    read_remembered,
    dispose,
  };
}

export type PickerState = ReturnType<typeof create_picker_state>;
