// What the screenshots of the 1366 × 720 window show, read from their pixels (no WebDriver, no
// page script): the picker's "Choose folder…" button, the review screen, the inspector's order
// chips beside its Compare button. Each reader answers null when it does not see its thing.
import { brightness } from "./png.mjs";

const DARK = 70; // the page's primary buttons and chosen chips are near black in the light theme
const LIGHT = 200;

const dark = (shot, x, y) => brightness(shot.at(x, y)) < DARK;
const light = (shot, x, y) => brightness(shot.at(x, y)) > LIGHT;

/** Runs of rows between `top` and `bottom` where every x of `xs` is dark: [{top, bottom}]. */
function darkRows(shot, xs, top, bottom) {
  const runs = [];
  let start = null;
  for (let y = top; y <= bottom; y += 1) {
    const all = xs.every((x) => dark(shot, x, y));
    if (all && start === null) start = y;
    if (!all && start !== null) {
      runs.push({ top: start, bottom: y - 1 });
      start = null;
    }
  }
  if (start !== null) runs.push({ top: start, bottom });
  return runs;
}

const tall = (low, high) => (run) => run.bottom - run.top + 1 >= low && run.bottom - run.top + 1 <= high;

/**
 * The picker's "Choose folder…" button (the card's one primary button, at its left edge, below
 * the card's heading and, on a first start, below the introduction): its centre, or null.
 */
export function chooseFolderButton(shot) {
  const run = darkRows(shot, [333, 360, 476], 90, shot.height - 5)
    .filter(tall(24, 44))
    .find((r) => light(shot, 320, (r.top + r.bottom) >> 1) && light(shot, 490, (r.top + r.bottom) >> 1));
  return run ? { x: 404, y: (run.top + run.bottom) >> 1 } : null;
}

/**
 * Whether the review screen shows: its plan bar's "Review plan →" button in the bottom right
 * corner (near black, on the light page), which neither the picker nor the scan's screen has.
 */
export function reviewShown(shot) {
  const button = dark(shot, 1250, 695) && dark(shot, 1345, 695) && dark(shot, 1300, 685) && light(shot, 1232, 695);
  return button && !chooseFolderButton(shot);
}

/**
 * The inspector's order chips ("Size ↓" chosen, near black) whose row also holds the Compare
 * button: the row's centre, or null when no group is open or the row is scrolled away.
 */
export function inspectorOrderRow(shot) {
  const run = darkRows(shot, [817, 864], 100, 655)
    .filter(tall(16, 34))
    .find((r) => light(shot, 806, (r.top + r.bottom) >> 1));
  return run ? (run.top + run.bottom) >> 1 : null;
}

/** The Compare button beside the order chips of the row at `y`. */
export const compareButton = (y) => ({ x: 1101, y });
