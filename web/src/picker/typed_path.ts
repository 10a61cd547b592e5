// A library path the person typed or pasted. The native side stores a root exactly as it is given
// and expands nothing, so the page decides here, before choosing, whether the text can be a root:
// a full path (its trailing '/' dropped, so that one folder is one remembered library) or a demo
// library's root. Anything else ("~/Pictures", "file:///…", "Pictures/2023") is answered on the
// page instead of by a scan that would call the folder missing.

export const FULL_PATH_NEEDED = "Type the full path of the folder, beginning with /";

const DEMO_PREFIX = "mock://";

export type TypedRoot = { kind: "root"; root: string } | { kind: "refused"; text: string };

/** The root a typed text chooses, or why it chooses none. The text is trimmed by the caller. */
export function typed_root(text: string): TypedRoot {
  if (text.startsWith(DEMO_PREFIX)) return { kind: "root", root: text };
  if (!text.startsWith("/")) return { kind: "refused", text: FULL_PATH_NEEDED };
  let end = text.length;
  while (end > 1 && text[end - 1] === "/") end -= 1;
  return { kind: "root", root: text.slice(0, end) };
}
