// Paths shown to people: a path's folder part and its file name.

/**
 * A path as its folder part (ending with its '/') and its file name, so that a cut path can give
 * up the folder and keep the name in sight. Only '/' separates: a '\' is part of a Linux name.
 */
export function split_path(path: string): { folder: string; name: string } {
  const at = path.lastIndexOf("/");
  return { folder: path.slice(0, at + 1), name: path.slice(at + 1) };
}
