import { describe, expect, it, vi } from "vitest";
import { handle_review_key, type KeyContext, type KeyInput } from "./keyboard";

const ACTIONS = [
  "open_help",
  "set_view_mode",
  "toggle_focus",
  "next",
  "previous",
  "next_unresolved",
  "undo",
  "redo",
  "dismiss",
  "toggle_remove",
  "toggle_keep",
  "pin",
  "focus_keep",
  "accept",
] as const;

function context(over: Partial<KeyContext> = {}): KeyContext {
  const ctx: Record<string, unknown> = {
    active: true,
    help_open: false,
    modal_open: false,
    overlay_open: false,
    focus_open: false,
    series_view: false,
    group: { dismissed: false, members: 4 },
  };
  for (const name of ACTIONS) ctx[name] = vi.fn();
  return { ...(ctx as unknown as KeyContext), ...over };
}

function press(key: string, mods: Partial<KeyInput> = {}): KeyInput {
  return { key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, target: document.body, ...mods };
}

const element = (html: string) => {
  const host = document.createElement("div");
  host.innerHTML = html;
  return host.firstElementChild!;
};

/** The one action a key ran, with its arguments, or null. */
function ran(ctx: KeyContext): [string, unknown[]] | null {
  const calls = ACTIONS.flatMap((name) =>
    (ctx[name] as ReturnType<typeof vi.fn>).mock.calls.map((args) => [name, args] as [string, unknown[]]),
  );
  expect(calls.length).toBeLessThanOrEqual(1);
  return calls[0] ?? null;
}

describe("keyboard map", () => {
  it.each<[string, KeyInput, Partial<KeyContext>, [string, unknown[]] | null]>([
    // Help, the rule preview and focus mode are dialogs: their own handler takes Escape first.
    ["Escape with Help open is left to its dialog", press("Escape"), { help_open: true }, null],
    ["Escape with the rule preview open is left to its dialog", press("Escape"), { modal_open: true }, null],
    ["Ctrl+1 contact sheet", press("1", { ctrlKey: true }), {}, ["set_view_mode", ["contact"]]],
    ["Cmd+3 light table", press("3", { metaKey: true }), {}, ["set_view_mode", ["lighttable"]]],
    ["Ctrl+4 series", press("4", { ctrlKey: true }), {}, ["set_view_mode", ["series"]]],
    ["Ctrl+Shift+2 does nothing", press("2", { ctrlKey: true, shiftKey: true }), {}, null],
    ["Ctrl+Alt+2 does nothing", press("2", { ctrlKey: true, altKey: true }), {}, null],
    ["Ctrl+2 in the search box switches to ledger", press("2", { ctrlKey: true, target: element("<input>") }), {}, ["set_view_mode", ["ledger"]]],
    ["Ctrl+2 with Help open still switches", press("2", { ctrlKey: true }), { help_open: true }, ["set_view_mode", ["ledger"]]],
    ["? opens Help", press("?"), {}, ["open_help", []]],
    ["? in the search box does nothing", press("?", { target: element("<input>") }), {}, null],
    ["? with Help open does nothing", press("?"), { help_open: true }, null],
    ["z in the series view undoes", press("z"), { series_view: true }, ["undo", []]],
    ["Z in the series view redoes", press("Z"), { series_view: true }, ["redo", []]],
    ["j in the series view does nothing", press("j"), { series_view: true }, null],
    ["f toggles focus", press("f"), {}, ["toggle_focus", []]],
    ["F toggles focus", press("F"), {}, ["toggle_focus", []]],
    ["F in the series view does nothing", press("F"), { series_view: true }, null],
    ["Escape in focus mode is left to its dialog", press("Escape"), { focus_open: true }, null],
    ["j next", press("j"), {}, ["next", []]],
    ["k previous", press("k"), {}, ["previous", []]],
    ["j in focus mode", press("j"), { focus_open: true }, ["next", []]],
    ["j with Help open does nothing", press("j"), { help_open: true }, null],
    ["j with a modifier does nothing", press("j", { altKey: true }), {}, null],
    ["j on a compare checkbox still steps", press("j", { target: element("<input type='checkbox'>") }), {}, ["next", []]],
    ["j in a search field does nothing", press("j", { target: element("<input type='search'>") }), {}, null],
    ["j in a select does nothing", press("j", { target: element("<select></select>") }), {}, null],
    ["j in an editable element does nothing", press("j", { target: Object.assign(element("<div></div>"), { isContentEditable: true }) }), {}, null],
    ["j with the comparison open does nothing", press("j"), { overlay_open: true }, null],
    ["j with the rule preview open does nothing", press("j"), { modal_open: true }, null],
    ["Enter next unresolved", press("Enter"), {}, ["next_unresolved", []]],
    ["z undo", press("z"), {}, ["undo", []]],
    ["Z redo", press("Z"), {}, ["redo", []]],
    ["d dismisses a live group", press("d"), {}, ["dismiss", [true]]],
    ["D undismisses a dismissed group", press("D"), { group: { dismissed: true, members: 2 } }, ["dismiss", [false]]],
    ["d on a dismissed group does nothing", press("d"), { group: { dismissed: true, members: 2 } }, null],
    ["D on a live group does nothing", press("D"), {}, null],
    ["d in focus mode", press("d"), { focus_open: true }, ["dismiss", [true]]],
    ["p pins", press("p"), {}, ["pin", []]],
    ["p on a dismissed group does nothing", press("p"), { group: { dismissed: true, members: 2 } }, null],
    ["p in focus mode does nothing", press("p"), { focus_open: true }, null],
    ["1 toggles removal", press("1"), {}, ["toggle_remove", [1]]],
    ["4 in a four-member group", press("4"), {}, ["toggle_remove", [4]]],
    ["5 in a four-member group does nothing", press("5"), {}, null],
    ["0 does nothing", press("0"), {}, null],
    ["3 on a dismissed group does nothing", press("3"), { group: { dismissed: true, members: 4 } }, null],
    ["2 in focus mode keeps", press("2"), { focus_open: true }, ["focus_keep", [2]]],
    ["Space keeps the last touched", press(" "), {}, ["toggle_keep", []]],
    ["Space in focus mode accepts", press(" "), { focus_open: true }, ["accept", []]],
    ["Space on a focused button is left to it", press(" ", { target: element("<button></button>") }), {}, null],
    ["Space on a compare checkbox is left to it", press(" ", { target: element("<input type='checkbox'>") }), {}, null],
    ["Space in focus mode on a link is left to it", press(" ", { target: element("<a href='#'></a>") }), { focus_open: true }, null],
    ["1 without a group does nothing", press("1"), { group: null }, null],
    ["no key while inactive", press("j"), { active: false }, null],
    ["no Ctrl+2 while inactive", press("2", { ctrlKey: true }), { active: false }, null],
    ["no Escape for Help while inactive", press("Escape"), { active: false, help_open: true }, null],
  ])("%s", (_name, input, over, expected) => {
    const ctx = context(over);
    const handled = handle_review_key(input, ctx);
    expect(ran(ctx)).toEqual(expected);
    expect(handled).toBe(expected !== null);
  });
});
