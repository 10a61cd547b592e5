// The page's storage keys: local storage, which outlasts the window, and the window's session
// storage. Reads tolerate missing or malformed values (the default then); writes that fail
// (storage off or full) are dropped silently.

export const KEYS = {
  first_run: "brevalith:first-run:v1",
  last_scan_stats: "brevalith:last-scan-stats:v1",
  theme: "brevalith:theme",
  density: "brevalith:density",
  view_groups: "brevalith:view:groups",
  view_removals: "brevalith:view:removals",
  split_pct: "qrn.splitPct",
  detail_collapsed: "qrn.detailCollapsed",
} as const;

/** Keys of the window's session storage: they last as long as the window. */
export const SESSION_KEYS = {
  screen: "brevalith:screen",
} as const;

/** The store a key is kept in: local storage unless said otherwise. */
export type StoreName = "local" | "session";

function store(name: StoreName): Storage | null {
  try {
    return (name === "session" ? globalThis.sessionStorage : globalThis.localStorage) ?? null;
  } catch {
    return null;
  }
}

export function read_text(key: string, from: StoreName = "local"): string | null {
  try {
    return store(from)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function write_text(key: string, value: string, to: StoreName = "local"): void {
  try {
    store(to)?.setItem(key, value);
  } catch {
    // Storage is a convenience: a refused write is not worth a word to the user.
  }
}

export function remove_key(key: string, from: StoreName = "local"): void {
  try {
    store(from)?.removeItem(key);
  } catch {
    // As above.
  }
}

/** Reads one of a fixed set of values; anything else is the default. */
export function read_choice<T extends string, F = T>(
  key: string,
  choices: readonly T[],
  fallback: F,
  from: StoreName = "local",
): T | F {
  const value = read_text(key, from);
  return choices.includes(value as T) ? (value as T) : fallback;
}

export type Theme = "system" | "light" | "dark";
export type Density = "comfortable" | "compact";
export const THEMES: readonly Theme[] = ["system", "light", "dark"];
export const DENSITIES: readonly Density[] = ["comfortable", "compact"];

/** The stored theme, normalised and written back. */
export function load_theme(): Theme {
  const theme = read_choice(KEYS.theme, THEMES, "system");
  write_text(KEYS.theme, theme);
  return theme;
}

/** The stored density, normalised and written back. */
export function load_density(): Density {
  const density = read_choice(KEYS.density, DENSITIES, "comfortable");
  write_text(KEYS.density, density);
  return density;
}

export interface LastScanStats {
  groups: number;
  filesScanned: number | null;
  dismissed: number;
  atUnix: number;
}

export type LastScanMap = Record<string, LastScanStats>;

const is_number = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The last-scan stats per library root; only well-formed entries survive. */
export function read_last_scan_stats(): LastScanMap {
  const text = read_text(KEYS.last_scan_stats);
  if (text === null) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return {};
  const result: LastScanMap = {};
  for (const [root, entry] of Object.entries(parsed as Record<string, unknown>)) {
    if (entry === null || typeof entry !== "object") continue;
    const { groups, filesScanned, dismissed, atUnix } = entry as Record<string, unknown>;
    if (!is_number(groups) || !is_number(dismissed) || !is_number(atUnix)) continue;
    if (filesScanned !== null && !is_number(filesScanned)) continue;
    result[root] = { groups, filesScanned, dismissed, atUnix };
  }
  return result;
}

/** Sets one root's count of dismissed groups, when the root has an entry. */
export function write_last_scan_dismissed(root: string, dismissed: number): void {
  const map = read_last_scan_stats();
  const entry = map[root];
  if (!entry || entry.dismissed === dismissed) return;
  map[root] = { ...entry, dismissed };
  write_text(KEYS.last_scan_stats, JSON.stringify(map));
}

/** Replaces one root's entry and writes the whole map back. */
export function write_last_scan_stats(root: string, stats: LastScanStats): void {
  const map = read_last_scan_stats();
  map[root] = stats;
  write_text(KEYS.last_scan_stats, JSON.stringify(map));
}

export type ViewMode = "contact" | "ledger" | "lighttable" | "series";
export const VIEW_MODES: readonly ViewMode[] = ["contact", "ledger", "lighttable", "series"];

/** The stored view mode of a review tab ("contact" for Groups, "ledger" for Removals by default). */
export function read_view_mode(tab: "groups" | "removals"): ViewMode {
  return tab === "groups"
    ? read_choice(KEYS.view_groups, VIEW_MODES, "contact")
    : read_choice(KEYS.view_removals, VIEW_MODES, "ledger");
}

export function write_view_mode(tab: "groups" | "removals", mode: ViewMode): void {
  write_text(tab === "groups" ? KEYS.view_groups : KEYS.view_removals, mode);
}

export const SPLIT_DEFAULT = 55;

/** The list pane's width in percent: a stored number from 25 to 80, else 55. */
export function read_split_pct(): number {
  const text = read_text(KEYS.split_pct);
  if (text === null || text.trim() === "") return SPLIT_DEFAULT;
  const value = Number(text);
  return Number.isFinite(value) && value >= 25 && value <= 80 ? value : SPLIT_DEFAULT;
}

export function write_split_pct(value: number): void {
  write_text(KEYS.split_pct, String(value));
}

export function read_detail_collapsed(): boolean {
  return read_text(KEYS.detail_collapsed) === "1";
}

export function write_detail_collapsed(hidden: boolean): void {
  write_text(KEYS.detail_collapsed, hidden ? "1" : "0");
}
