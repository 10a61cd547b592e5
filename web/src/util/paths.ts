// Paths shown to people: a path's folder part and its file name.

/**
 * A path as its folder part (ending with its '/') and its file name, so that a cut path can give
 * up the folder and keep the name in sight. Only '/' separates: a '\' is part of a Linux name.
 */
export function split_path(path: string): { folder: string; name: string } {
  const at = path.lastIndexOf("/");
  return { folder: path.slice(0, at + 1), name: path.slice(at + 1) };
}

/** One of several paths shown together, cut into what the others share and what tells it apart. */
export interface PathApart {
  /** The start every path's folder shares, given up for "…/" where room is short ("" for none). */
  given_up: string;
  /** The folders after that start, whole, ending with '/': the ones that tell the paths apart. */
  folder: string;
  name: string;
}

/** The start, ending with '/', that every folder text begins with, cut between folders. */
function common_start(folders: readonly string[]): string {
  let common = folders[0];
  for (const folder of folders.slice(1)) {
    let at = 0;
    while (at < common.length && at < folder.length && common[at] === folder[at]) at += 1;
    common = common.slice(0, at);
  }
  return common.slice(0, common.lastIndexOf("/") + 1);
}

/**
 * What of a start (ending with '/') is given up: all of it up to the '/' before its last folder,
 * which stays so that the place is recognisable; nothing when that is only the root.
 */
function given_up_of(start: string): string {
  const cut = start.lastIndexOf("/", start.length - 2) + 1;
  return cut > 1 ? start.slice(0, cut) : "";
}

/**
 * Paths shown together, each as its name and its folders whole, with the start that all their
 * folders share given up except its last folder, kept so the place stays recognisable: copies in
 * ".../Photos/backup1" and ".../Photos/backup2" read "…/Photos/backup1/" and "…/Photos/backup2/".
 * A single path, or paths that share no more than their first folder, give nothing up.
 */
export function tell_apart(paths: readonly string[]): PathApart[] {
  const parts = paths.map(split_path);
  const given_up = given_up_of(parts.length < 2 ? "" : common_start(parts.map((p) => p.folder)));
  return parts.map(({ folder, name }) => ({ given_up, folder: folder.slice(given_up.length), name }));
}

/**
 * A path inside a folder known beforehand, the library's, cut as `tell_apart` cuts paths shown
 * together: that folder's start given up but for the folder's own name, the folders below it and
 * the file name whole. A list that loads in windows cannot find the start all its paths share; the
 * library's folder is a start they all have. A path outside that folder gives nothing up.
 */
export function apart_below(root: string, path: string): PathApart {
  const start = root.endsWith("/") ? root : `${root}/`;
  const { folder, name } = split_path(path);
  const given_up = folder.startsWith(start) ? given_up_of(start) : "";
  return { given_up, folder: folder.slice(given_up.length), name };
}

/**
 * A text of at most `max` characters: when longer, its middle gives way to "…", keeping more of
 * its end (a folder's own name) than of its start. Characters beyond the basic plane count whole.
 */
export function shorten_middle(text: string, max: number): string {
  const chars = [...text];
  if (chars.length <= max) return text;
  const head = Math.floor((max - 1) / 3);
  const tail = max - 1 - head;
  return `${chars.slice(0, head).join("")}…${chars.slice(chars.length - tail).join("")}`;
}

/** Folders listed together, as short as they can be told apart: the start they share as "…/". */
export function folder_labels(paths: readonly string[], max: number): string[] {
  return tell_apart(paths).map(({ given_up, folder, name }) => shorten_middle(`${given_up ? "…/" : ""}${folder}${name}`, max));
}
