// Trash folders that the desktop's Trash does not show (a btrfs subvolume's own, or one at the
// root of a bind mount of a folder): photos there are found again, and their space freed, only in
// that folder. The plan names them before Execute, the run report after the run, and the recovery
// notice and report for an interrupted run; where every trash is one the desktop shows, none of
// this appears.
import { For, Show } from "solid-js";
import { format_count } from "./format";

/** A trash folder the desktop's Trash does not show, and how many photos go or went there. */
export interface UnlistedTrash {
  folder: string;
  count: number;
}

/** The folders of records that name one (`unlisted_trash_folder`, "" where none), counted, in the order first named. */
export function unlisted_trashes(records: readonly { unlisted_trash_folder: string }[]): UnlistedTrash[] {
  const counts = new Map<string, number>();
  for (const record of records) {
    if (record.unlisted_trash_folder === "") continue;
    counts.set(record.unlisted_trash_folder, (counts.get(record.unlisted_trash_folder) ?? 0) + 1);
  }
  return [...counts].map(([folder, count]) => ({ folder, count }));
}

/** Whose photos the words are about: a plan's (before it runs), a run's, or an interrupted run's. */
export type UnlistedTrashSubject = "plan" | "run" | "recovery";

const WHOSE: Record<UnlistedTrashSubject, (count: number) => string> = {
  plan: (count) => `${format_count(count)} file(s) of this plan will go to`,
  run: (count) => `${format_count(count)} file(s) went to`,
  recovery: (count) => `${format_count(count)} photo(s) of the interrupted run are in`,
};

/** The first sentence: where the photos go or are, and that the desktop's Trash does not show it. */
export function unlisted_trash_lead(trashes: readonly UnlistedTrash[], subject: UnlistedTrashSubject): string {
  const total = trashes.reduce((sum, trash) => sum + trash.count, 0);
  return trashes.length === 1
    ? `${WHOSE[subject](total)} ${trashes[0].folder}, a trash folder that your desktop's Trash does not show.`
    : `${WHOSE[subject](total)} trash folders that your desktop's Trash does not show:`;
}

/** How a photo there is put back, and how its space is freed. */
export function unlisted_trash_how(trashes: readonly UnlistedTrash[]): string {
  if (trashes.length === 1) {
    const folder = trashes[0].folder;
    return `To put a photo back, move it from ${folder}/files to the place its .trashinfo file in ${folder}/info names. Deleting the files there frees their space; emptying your desktop's Trash does not.`;
  }
  return "To put a photo back, move it from the folder's files/ to the place its .trashinfo file in the folder's info/ names. Deleting a folder's files frees their space; emptying your desktop's Trash does not.";
}

/** One line of the list of several folders. */
export function unlisted_trash_line(trash: UnlistedTrash, subject: UnlistedTrashSubject): string {
  return `${trash.folder} — ${format_count(trash.count)} ${subject === "recovery" ? "photo(s)" : "file(s)"}`;
}

/** The note naming the folders: nothing where there are none. */
export function UnlistedTrashNote(props: { trashes: readonly UnlistedTrash[]; subject: UnlistedTrashSubject; class?: string }) {
  return (
    <Show when={props.trashes.length > 0}>
      <div class={`note warn unlisted-trash-note ${props.class ?? ""}`} role="note">
        <p>
          <b>{unlisted_trash_lead(props.trashes, props.subject)}</b>
        </p>
        <Show when={props.trashes.length > 1}>
          <ul class="unlisted-trash-folders">
            <For each={props.trashes}>{(trash) => <li class="path">{unlisted_trash_line(trash, props.subject)}</li>}</For>
          </ul>
        </Show>
        <p>{unlisted_trash_how(props.trashes)}</p>
      </div>
    </Show>
  );
}
