// Paths shown to people: extended-length prefixes ("\\?\", "\\?\UNC\") are hidden.

/** A whole path as the user should read it. */
export function strip_verbatim_prefix(path: string): string {
  if (path.startsWith("\\\\?\\UNC\\") && path.length > 8 && path[8] !== "\\") {
    return "\\\\" + path.slice(8);
  }
  if (/^\\\\\?\\[A-Za-z]:\\/.test(path)) return path.slice(4);
  return path;
}

/** Every prefixed path inside a longer text (an error message). */
export function strip_verbatim_in_message(text: string): string {
  return text.replace(/\\\\\?\\UNC\\(?=[^\\])/g, "\\\\").replace(/\\\\\?\\(?=[A-Za-z]:\\)/g, "");
}

/**
 * A path as its folder part (ending with its separator) and its file name, so that a cut path can
 * give up the folder and keep the name in sight.
 */
export function split_path(path: string): { folder: string; name: string } {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return { folder: path.slice(0, at + 1), name: path.slice(at + 1) };
}
