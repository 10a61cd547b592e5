// The series view on a fake native side: parameter choices, times and offsets, collapse and the
// hidden-frames button, the lead, marks and pins through the review operations, newest answer wins.
import { recorded } from "../testing/native_fixtures";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, Rejection, deferred } from "../testing/fake_bridge";
import { fake_review_ops } from "../testing/fake_review_ops";
import { member_dto } from "../testing/member_dto";
import type { SeriesDto, SeriesListDto, SeriesMemberDto } from "../native/series_records";
import { frame_offset, frame_time, min_size_choices, window_choices } from "./series_texts";
import { SeriesView } from "./SeriesView";
import { SECTION_OVERSCAN } from "./SeriesRows";
import { settle } from "../testing/settle";
import { test_container } from "../testing/test_container";

const page = test_container();

const text = page.text;
const buttons = () => [...page.root.querySelectorAll("button")];
const button = (label: string) => {
  const found = buttons().find((b) => b.textContent?.trim() === label);
  if (!found) throw new Error(`no button "${label}" in: ${text()}`);
  return found;
};
const flush = () => settle(3);

const T0 = Date.UTC(2024, 5, 1, 9, 5, 7) * 1_000_000;

function frame(item_id: number, offset_ms: number, overrides: Partial<SeriesMemberDto> = {}): SeriesMemberDto {
  return {
    ...member_dto(item_id, `/lib/burst/${item_id}.jpg`, 1000, { width: 400, height: 300 }),
    captured_ns: T0 + offset_ms * 1_000_000,
    delta_from_lead_ms: offset_ms,
    ...overrides,
  };
}

function burst(overrides: Partial<SeriesDto> = {}): SeriesDto {
  return {
    series_key: "s-1",
    group_id: 4,
    lead_item_id: 1,
    collapsed: false,
    raw_jpeg_excluded: 0,
    members: [frame(1, 0), frame(2, 1000), frame(3, 2000), frame(4, 3000)],
    ...overrides,
  };
}

function answer(series: SeriesDto[] = [burst()], overrides: Partial<SeriesListDto> = {}): SeriesListDto {
  return { ...recorded<SeriesListDto>("list_series"), window_ns: 3_000_000_000, min_size: 3, raw_jpeg_mode: "pair", series, stale_records: 0, ...overrides };
}

async function mount(fake: FakeBridge) {
  fake.install();
  const made = fake_review_ops();
  page.render(() => <SeriesView ops={made.ops} />);
  await flush();
  return made;
}

describe("series texts", () => {
  it("a stored window of 5 s comes after 2 min; a minimum of 4 sits between 3 and 5", () => {
    expect(window_choices(5_000_000_000).map(([, label]) => label)).toEqual(["1 s", "3 s", "10 s", "30 s", "2 min", "5.0 s"]);
    expect(window_choices(3_000_000_000)).toHaveLength(5);
    expect(min_size_choices(4)).toEqual([2, 3, 4, 5]);
    expect(min_size_choices(3)).toEqual([2, 3, 5]);
  });

  it.each<[number, string]>([
    [-1500, "−1.5s"],
    [0, "+0.0s"],
    [2049, "+2.0s"],
  ])("offset %d ms reads %s", (ms, shown) => {
    expect(frame_offset(ms)).toBe(shown);
  });

  it("times are UTC hh:mm:ss", () => {
    expect(frame_time(T0)).toBe("09:05:07");
  });
});

/**
 * Gives the view a size (jsdom lays nothing out): the scrolling view is VIEW_HEIGHT tall and every
 * drawn section SECTION_HEIGHT, so that the list builds the sections in sight.
 */
const VIEW_HEIGHT = 600;
const SECTION_HEIGHT = 250;
function sized_elements() {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(VIEW_HEIGHT);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(SECTION_HEIGHT);
}

describe("series view", () => {
  beforeEach(sized_elements);

  it("loads on opening and shows the parameters and every frame", async () => {
    const fake = new FakeBridge({ list_series: () => answer() });
    await mount(fake);
    expect(fake.names()).toEqual(["list_series"]);
    expect(text()).toContain("1 series · frames grouped by capture time · RAW+JPEG: pair");
    expect(page.root.querySelectorAll(".series-frame")).toHaveLength(4);
    expect(page.root.querySelector(".series-frame.lead .series-lead-tag")!.textContent).toBe("Lead");
    expect(page.root.querySelector(".series-frame.lead button")!.hasAttribute("disabled")).toBe(true);
    expect(text()).toContain("09:05:08 +1.0s");
  });

  it("copies of one frame in two folders read apart by their folders, not the start they share", async () => {
    const at = (item_id: number, folder: string, name: string, offset_ms: number) =>
      frame(item_id, offset_ms, { path: `/home/ana/Pictures/p/${folder}/${name}` });
    const fake = new FakeBridge({
      list_series: () =>
        answer([burst({ members: [at(1, "2023 Trip", "IMG_0001.jpg", 0), at(2, "backup", "IMG_0001.jpg", 0), at(3, "backup", "IMG_0002.jpg", 1000)] })]),
    });
    await mount(fake);
    const shown = [...page.root.querySelectorAll<HTMLElement>(".series-frame .path-apart")].map((p) => [
      p.querySelector(".path-after-given-up")!.textContent,
      p.querySelector(".path-name")!.textContent,
      p.title === p.textContent ? "whole" : p.title,
    ]);
    expect(shown).toEqual([
      ["p/2023 Trip/", "IMG_0001.jpg", "whole"],
      ["p/backup/", "IMG_0001.jpg", "whole"],
      ["p/backup/", "IMG_0002.jpg", "whole"],
    ]);
  });

  it("a collapsed burst of four shows its lead, the hidden-frames button and Show all", async () => {
    await mount(new FakeBridge({ list_series: () => answer([burst({ collapsed: true, lead_item_id: 3 })]) }));
    expect(button("Show all 4")).toBeDefined();
    expect(page.root.querySelectorAll(".series-frame")).toHaveLength(1);
    expect(page.root.querySelector(".series-frame")!.textContent).toContain("09:05:09");
    expect(page.root.querySelector(".series-hidden")!.textContent).toBe("+33 more frames hidden");
  });

  it("a collapsed single frame has no hidden-frames button; a missing lead falls back to the first member", async () => {
    await mount(
      new FakeBridge({
        list_series: () => answer([burst({ collapsed: true, members: [frame(7, 0)] }), burst({ series_key: "s-2", lead_item_id: 99 })]),
      }),
    );
    expect(page.root.querySelectorAll(".series-hidden")).toHaveLength(0);
    const leads = [...page.root.querySelectorAll(".series-frame.lead")];
    expect(leads).toHaveLength(2);
    expect(leads[1].textContent).toContain("09:05:07");
  });

  it("collapse, make lead and a refused collapse: each is sent and the list is loaded again", async () => {
    let collapse_refused = false;
    const fake = new FakeBridge({
      list_series: () => answer(),
      set_series_collapsed: () => {
        if (collapse_refused) throw new Rejection({ kind: "SeriesNotFound", series_key: "s-1", message: "the series was re-formed" });
        return null;
      },
      set_series_lead: () => null,
    });
    await mount(fake);
    button("Collapse").click();
    await flush();
    expect(fake.calls.slice(1)).toEqual([
      { cmd: "set_series_collapsed", args: { seriesKey: "s-1", collapsed: true } },
      { cmd: "list_series", args: {} },
    ]);
    (page.root.querySelectorAll(".series-picture")[2] as HTMLButtonElement).click();
    await flush();
    expect(fake.calls.slice(3)).toEqual([
      { cmd: "set_series_lead", args: { seriesKey: "s-1", itemId: 3 } },
      { cmd: "list_series", args: {} },
    ]);
    collapse_refused = true;
    button("Collapse").click();
    await flush();
    expect(page.root.querySelector(".series-error")!.textContent).toBe("SeriesNotFound: the series was re-formed");
    expect(fake.names().at(-1)).toBe("list_series");
    expect(page.root.querySelectorAll(".series-frame")).toHaveLength(4);
  });

  it("changing the window sends both parameters and shows the answered list", async () => {
    const fake = new FakeBridge({
      list_series: () => answer(),
      set_series_params: (args) => answer([burst({ members: [frame(1, 0), frame(2, 500)] })], { window_ns: Number(args.windowNs), min_size: Number(args.minSize) }),
    });
    await mount(fake);
    const select = page.root.querySelector<HTMLSelectElement>('select[aria-label="window"]')!;
    select.value = "10000000000";
    select.dispatchEvent(new Event("change"));
    await flush();
    expect(fake.calls[1]).toEqual({ cmd: "set_series_params", args: { windowNs: 10_000_000_000, minSize: 3 } });
    expect(page.root.querySelectorAll(".series-frame")).toHaveLength(2);
  });

  it.each([
    ["window", "10000000000"],
    ["min frames", "5"],
  ])("a refused change of %s puts both selects back to the stored values", async (label, value) => {
    const fake = new FakeBridge({
      list_series: () => answer(),
      set_series_params: () => {
        throw new Rejection({ kind: "InvalidArgument", message: "window too wide" });
      },
    });
    await mount(fake);
    const select = (name: string) => page.root.querySelector<HTMLSelectElement>(`select[aria-label="${name}"]`)!;
    select(label).value = value;
    select(label).dispatchEvent(new Event("change"));
    await flush();
    expect(text()).toContain("window too wide");
    expect([select("window").value, select("min frames").value]).toEqual(["3000000000", "3"]);
  });

  it("the newest answer wins", async () => {
    const first = deferred<SeriesListDto>();
    const replies = [first.promise, Promise.resolve(answer([burst({ members: [frame(1, 0), frame(2, 10)] })]))];
    const fake = new FakeBridge({ list_series: () => replies.shift() });
    const { raise } = await mount(fake);
    raise();
    await flush();
    first.resolve(answer());
    await flush();
    expect(fake.names()).toEqual(["list_series", "list_series"]);
    expect(page.root.querySelectorAll(".series-frame")).toHaveLength(2);
  });

  it("marks and pins go through the review operations with the series' group; a protected frame cannot be marked Remove", async () => {
    const fake = new FakeBridge({
      list_series: () =>
        answer([
          burst({
            members: [
              frame(1, 0, { mark: "Keep" }),
              frame(2, 1000, { folder_role: { kind: "Protected", role_id: 1, display_path: "/lib/keepers" } }),
            ],
          }),
        ]),
      set_member_mark: () => {
        throw new Rejection({ kind: "SeriesLeaveOneViolation", group_id: 4, item_id: 1, message: "one frame must stay" });
      },
      pin_member: () => null,
    });
    const { ops } = await mount(fake);
    const frames = page.root.querySelectorAll(".series-frame");
    const control = (i: number, label: string) =>
      [...frames[i].querySelectorAll<HTMLButtonElement>(".series-controls button")].find((b) => b.textContent === label)!;
    expect(control(0, "Keep").disabled).toBe(true);
    expect(control(1, "Remove").disabled).toBe(true);
    expect(control(1, "Remove").title).toContain("Protected folder (/lib/keepers)");
    control(0, "Remove").click();
    control(1, "Pin").click();
    await flush();
    expect(ops.mark).toHaveBeenCalledWith(4, 1, "remove");
    expect(ops.pin).toHaveBeenCalledWith(4, 2, true);
    expect(page.root.querySelector(".series-error")).toBeNull();
    expect(fake.names().filter((n) => n === "list_series").length).toBe(2);
  });

  describe("a long list", () => {
    const COUNT = 1000;
    // Sections in sight, plus the margin built on each side.
    const AT_MOST = Math.ceil(VIEW_HEIGHT / SECTION_HEIGHT) + 1 + 2 * SECTION_OVERSCAN;
    const many = () =>
      Array.from({ length: COUNT }, (_, i) =>
        burst({ series_key: `s-${i}`, group_id: i, lead_item_id: i * 4 + 1, members: [frame(i * 4 + 1, 0), frame(i * 4 + 2, 1000)] }),
      );
    const scroller = () => page.root.querySelector<HTMLElement>(".series-view")!;
    const shown = () => [...page.root.querySelectorAll<HTMLElement>(".series-row")].map((row) => Number(row.dataset.index));
    const shift = (element: HTMLElement) => Number(/translateY\((-?[\d.]+)px\)/.exec(element.style.transform)![1]);
    const pane = () => page.root.querySelector<HTMLElement>(".series-pane")!;
    /** Where a built section sits in the list: the pane's place plus the section's place in it. */
    const place = (index: number) => shift(pane()) + shift(page.root.querySelector<HTMLElement>(`.series-row[data-index="${index}"]`)!);
    const scroll_to = async (top: number) => {
      scroller().scrollTop = top;
      scroller().dispatchEvent(new Event("scroll"));
      await flush();
    };

    it("builds only the sections in sight, in list order, under a scroll height for all of them", async () => {
      await mount(new FakeBridge({ list_series: () => answer(many()) }));
      expect(text()).toContain(`${COUNT.toLocaleString("en-US")} series · frames grouped by capture time`);
      expect(shown()[0]).toBe(0);
      expect(shown().length).toBeGreaterThan(1);
      expect(shown().length).toBeLessThanOrEqual(AT_MOST);
      expect(page.root.querySelector<HTMLElement>(".series-rows")!.style.height).toBe(`${COUNT * SECTION_HEIGHT}px`);

      await scroll_to(500 * SECTION_HEIGHT);
      expect(shown()).toContain(500);
      expect(shown().length).toBeLessThanOrEqual(AT_MOST);
      // The document order is the list's, so Tab walks the series in order.
      expect(shown()).toEqual([...shown()].sort((a, b) => a - b));
      // Each section sits at its own place in the list.
      const row = page.root.querySelector<HTMLElement>('.series-row[data-index="500"]')!;
      expect(place(500)).toBe(500 * SECTION_HEIGHT);
      expect(place(501)).toBe(501 * SECTION_HEIGHT);
      expect(row.textContent).toContain("2001.jpg");
      // The pane holding the built sections covers the view and no more.
      expect(shift(pane())).toBe(500 * SECTION_HEIGHT);
      expect(pane().style.height).toBe(`${VIEW_HEIGHT}px`);
    });

    it("scrolling to the end builds the last series with its frames and controls", async () => {
      await mount(new FakeBridge({ list_series: () => answer(many()) }));
      await scroll_to(COUNT * SECTION_HEIGHT - VIEW_HEIGHT);
      expect(shown()).toContain(COUNT - 1);
      expect(shown().length).toBeLessThanOrEqual(AT_MOST);
      const last = page.root.querySelector<HTMLElement>(`.series-row[data-index="${COUNT - 1}"]`)!;
      expect(place(COUNT - 1)).toBe((COUNT - 1) * SECTION_HEIGHT);
      // Scrolled past the end (as an elastic scroll can), the pane stays at the list's end.
      await scroll_to(COUNT * SECTION_HEIGHT);
      expect(shift(pane()) + VIEW_HEIGHT).toBe(COUNT * SECTION_HEIGHT);
      expect(place(COUNT - 1)).toBe((COUNT - 1) * SECTION_HEIGHT);
      expect(last.querySelectorAll(".series-frame")).toHaveLength(2);
      expect(last.textContent).toContain("3997.jpg");
      expect(last.querySelector(".series-frame.lead")!.textContent).toContain("3997.jpg");
      expect([...last.querySelectorAll("button")].map((b) => b.textContent?.trim())).toContain("Collapse");
    });

    it("the section holding the focus stays built while scrolled away, and goes once the focus leaves", async () => {
      await mount(new FakeBridge({ list_series: () => answer(many()) }));
      const pin = page.root.querySelector<HTMLElement>('.series-row[data-index="1"]')!.querySelector<HTMLButtonElement>(".series-controls button")!;
      pin.focus();
      await scroll_to(COUNT * SECTION_HEIGHT - VIEW_HEIGHT);
      expect(shown()).toContain(1);
      expect(shown()).toContain(COUNT - 1);
      expect(document.activeElement).toBe(pin);
      pin.blur();
      await scroll_to(COUNT * SECTION_HEIGHT - VIEW_HEIGHT - SECTION_HEIGHT);
      expect(shown()).not.toContain(1);
    });

    it("a reload that changes one series keeps every other section's elements", async () => {
      const list = many();
      const fake = new FakeBridge({ list_series: () => answer(list), set_series_collapsed: () => null });
      await mount(fake);
      const untouched = page.root.querySelectorAll(".series-section")[2];
      list[0] = { ...list[0], collapsed: true };
      (page.root.querySelector(".series-section button") as HTMLButtonElement).click();
      await flush();
      expect(page.root.querySelectorAll(".series-section")[2]).toBe(untouched);
      expect(page.root.querySelector(".series-section")!.textContent).toContain("Show all 2");
    });

    it("a shorter answer drops the sections past its end", async () => {
      const replies = [answer(many()), answer(many().slice(0, 3))];
      const { raise } = await mount(new FakeBridge({ list_series: () => replies.shift() }));
      await scroll_to(COUNT * SECTION_HEIGHT - VIEW_HEIGHT);
      raise();
      await flush();
      await scroll_to(0);
      expect(shown()).toEqual([0, 1, 2]);
      expect(page.root.querySelector<HTMLElement>(".series-rows")!.style.height).toBe(`${3 * SECTION_HEIGHT}px`);
    });
  });

  it("no series: the explanation", async () => {
    await mount(new FakeBridge({ list_series: () => answer([], { stale_records: 1 }) }));
    expect(text()).toContain("No series in this library.");
    expect(text()).toContain("1 saved series state no longer match — parameters or photos changed.");
  });
});
