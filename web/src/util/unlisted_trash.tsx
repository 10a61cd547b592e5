// Trash folders that the Trash of GNOME and the other GLib desktops (Xfce, Cinnamon, MATE) does
// not show: photos there are found again, and their space freed, only in that folder. The plan
// names them before Execute, the run report after the run, and the recovery notice and report for
// an interrupted run; where every trash is one those desktops show, none of this appears.
//
// The words claim nothing of other desktops: KDE's Trash, for one, lists more trashes than GLib's.
// The way back they give is the freedesktop.org one, to be followed by hand: the Path= of an entry
// in a volume's trash is percent-encoded and relative to the trash's top (the folder holding
// .Trash-<uid>, or .Trash for a shared trash), never to the library.
import { For, Show } from "solid-js";
import { format_count } from "./format";

/** A trash folder the Trash of GLib desktops does not show, and how many photos go or went there. */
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

/**
 * The top a volume trash folder's Path= lines start from, with its closing "/": the folder holding
 * `<top>/.Trash-<uid>`, or holding `.Trash` for a shared trash (`<top>/.Trash/<uid>`). Null for a
 * folder of neither shape (a home trash, whose Path= lines are whole paths). Split at "/" only:
 * the native side names the folder by the path its files were moved through, so its top is the
 * path's own parent, whatever mounts lie between.
 */
export function trash_top(folder: string): string | null {
  const parts = folder.split("/");
  const last = parts[parts.length - 1];
  let keep: number;
  if (/^\.Trash-\d+$/.test(last)) keep = parts.length - 1;
  else if (/^\d+$/.test(last) && parts[parts.length - 2] === ".Trash") keep = parts.length - 2;
  else return null;
  const top = parts.slice(0, keep).join("/");
  return top.endsWith("/") ? top : `${top}/`;
}

/** Whose photos the words are about: a plan's (before it runs), a run's, or an interrupted run's. */
export type UnlistedTrashSubject = "plan" | "run" | "recovery";

const WHOSE: Record<UnlistedTrashSubject, (count: number) => string> = {
  plan: (count) => `${format_count(count)} file(s) of this plan will go to`,
  run: (count) => `${format_count(count)} file(s) went to`,
  recovery: (count) => `${format_count(count)} photo(s) of the interrupted run are in`,
};

const NOT_SHOWN = "the Trash of GNOME and other GLib desktops does not show";
const DECODE = "(each %XX there is one byte: %20 is a space)";
const NOT_EMPTIED = "emptying the Trash of those desktops does not";
const PUT_BACK_UNDER = "put back under";
/** A photo's record goes with it, put back or deleted: a record left behind names a photo that is
 * not there, and the next photo of that name the trash takes is stored under another name. */
const RECORD_TOO = (info: string) => `Whether you put a photo back or delete it, delete its ${info} too.`;

/** The first sentence: where the photos go or are, and that the Trash of GLib desktops does not show it. */
export function unlisted_trash_lead(trashes: readonly UnlistedTrash[], subject: UnlistedTrashSubject): string {
  const total = trashes.reduce((sum, trash) => sum + trash.count, 0);
  return trashes.length === 1
    ? `${WHOSE[subject](total)} ${trashes[0].folder}, a trash folder that ${NOT_SHOWN}.`
    : `${WHOSE[subject](total)} trash folders that ${NOT_SHOWN}:`;
}

/** How a photo there is put back, how its space is freed, and that its record goes either way. */
export function unlisted_trash_how(trashes: readonly UnlistedTrash[]): string {
  if (trashes.length === 1) {
    const folder = trashes[0].folder;
    const top = trash_top(folder);
    const to = top === null ? "the path" : `${top} followed by the text`;
    return `To put a photo back, move ${folder}/files/<name> to ${to} after "Path=" in ${folder}/info/<name>.trashinfo ${DECODE}. Deleting files from ${folder}/files frees their space; ${NOT_EMPTIED}. ${RECORD_TOO(`${folder}/info/<name>.trashinfo`)}`;
  }
  return `To put a photo back, move <trash folder>/files/<name> to the folder named after "${PUT_BACK_UNDER}" beside that trash folder, followed by the text after "Path=" in <trash folder>/info/<name>.trashinfo ${DECODE}. Deleting files from a trash folder's files/ frees their space; ${NOT_EMPTIED}. ${RECORD_TOO("<trash folder>/info/<name>.trashinfo")}`;
}

/** One line of the list of several folders, with the folder its photos are put back under. */
export function unlisted_trash_line(trash: UnlistedTrash, subject: UnlistedTrashSubject): string {
  const count = `${format_count(trash.count)} ${subject === "recovery" ? "photo(s)" : "file(s)"}`;
  const top = trash_top(trash.folder);
  return `${trash.folder} — ${count}, ${top === null ? 'whose "Path=" texts are whole paths' : `${PUT_BACK_UNDER} ${top}`}`;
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
