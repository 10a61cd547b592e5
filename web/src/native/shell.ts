// The desktop shell's own services: the folder dialog, drops on the window and the updater.
import { invoke, listen } from "./bridge";
import type { DragDropDto, UpdateProgressDto } from "./records";

export type DragDropEvent =
  | { type: "enter" }
  | { type: "over" }
  | { type: "drop"; paths: string[] }
  | { type: "leave" };

export interface UpdateInfo {
  version: string;
  currentVersion: string;
}

export type UpdateProgress = UpdateProgressDto;

/**
 * Opens the folder dialog, titled with what the folder is for (the library when no title is given);
 * the chosen folder's path, or null when cancelled.
 */
export async function open_folder(title?: string): Promise<string | null> {
  const args = title === undefined ? { directory: true, multiple: false } : { directory: true, multiple: false, title };
  const path = await invoke("shell:open_folder", args);
  return typeof path === "string" ? path : null;
}

function read_drag_drop(payload: DragDropDto | null): DragDropEvent | null {
  if (payload === null || typeof payload !== "object") return null;
  // Read with care all the same: a drop without its list picks nothing.
  const { type, paths }: { type: unknown; paths: unknown } = payload;
  if (type === "drop") {
    const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
    return { type, paths: list };
  }
  if (type === "enter" || type === "over" || type === "leave") return { type };
  return null;
}

/** Subscribes to drags over the window; resolves with the unsubscribe operation. */
export function listen_drag_drop(handler: (event: DragDropEvent) => void): Promise<() => void> {
  return listen("shell:drag-drop", (payload) => {
    const event = read_drag_drop(payload);
    if (event) handler(event);
  });
}

/** Asks whether a newer version is published; null when up to date. */
export async function check_update(): Promise<UpdateInfo | null> {
  const found = await invoke("shell:update_check");
  if (found === null || typeof found !== "object") return null;
  const { version, currentVersion } = found as { version?: unknown; currentVersion?: unknown };
  return { version: String(version ?? ""), currentVersion: String(currentVersion ?? "") };
}

/** Downloads, checks and installs the update found; progress events arrive while it runs. */
export async function download_and_install(on_progress: (progress: UpdateProgress) => void): Promise<void> {
  const unlisten = await listen("shell:update-progress", (payload) => {
    if (payload !== null && typeof payload === "object" && "event" in payload) on_progress(payload);
  });
  try {
    await invoke("shell:update_install");
  } finally {
    unlisten();
  }
}
