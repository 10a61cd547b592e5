import { describe, expect, it, vi } from "vitest";
import { Rejection } from "../testing/fake_bridge";
import {
  accept_suggestion,
  focus_order,
  initial_compare_pair,
  is_last_survivor,
  member_order,
  suggest_keeper,
} from "./member_order";
import type { GroupDetailDto, MemberDto } from "../native/review_records";
import { member_dto } from "../testing/member_dto";

function member(item_id: number, size: number, extra: Partial<MemberDto> = {}): MemberDto {
  return member_dto(item_id, `/p/${String.fromCharCode(96 + item_id)}.jpg`, size, {
    mtime_unix: 1000 - item_id,
    width: 10,
    height: 10,
    ...extra,
  });
}

const ids = (members: MemberDto[]) => members.map((m) => m.item_id);

describe("member order", () => {
  it.each<[string, MemberDto[], "size" | "date" | "path", number[]]>([
    ["size, ties by item id", [member(3, 10), member(1, 20), member(2, 20)], "size", [1, 2, 3]],
    ["date ascending", [member(1, 1), member(2, 1), member(3, 1)], "date", [3, 2, 1]],
    ["path", [member(3, 1), member(1, 1), member(2, 1)], "path", [1, 2, 3]],
    ["Keep moves first", [member(1, 30), member(2, 20), member(3, 10, { mark: "Keep" })], "size", [3, 1, 2]],
    ["pinned moves first", [member(1, 30), member(2, 20, { pinned: true })], "size", [2, 1]],
    [
      "a keep reason with Remove does not move",
      [member(1, 30), member(2, 20, { keep_reason: "largest", mark: "Remove" }), member(3, 10, { keep_reason: "x" })],
      "size",
      [3, 1, 2],
    ],
    ["one member", [member(5, 1)], "size", [5]],
  ])("%s", (_name, members, order, expected) => {
    expect(ids(member_order(members, order))).toEqual(expected);
  });
});

describe("initial compare pair", () => {
  it.each<[string, MemberDto[], number[]]>([
    ["largest and next by size", [member(1, 10), member(2, 30), member(3, 20)], [2, 3]],
    ["ties: lower item id is the candidate", [member(2, 30), member(1, 30)], [1, 2]],
    ["a Remove member pairs with the candidate", [member(1, 30), member(2, 20), member(3, 10, { mark: "Remove" })], [1, 3]],
    ["all Remove: the first member and the next Remove", [member(1, 10, { mark: "Remove" }), member(2, 30, { mark: "Remove" })], [1, 2]],
    ["largest is Remove: candidate is the largest survivor", [member(1, 30, { mark: "Remove" }), member(2, 20)], [2, 1]],
    ["one member", [member(4, 1)], [4]],
    ["none", [], []],
  ])("%s", (_name, members, expected) => {
    expect(initial_compare_pair(members)).toEqual(expected);
  });
});

describe("suggested keeper and focus order", () => {
  it.each<[string, MemberDto[], number[]]>([
    ["largest survivor, then by size", [member(1, 10), member(2, 30), member(3, 20)], [2, 3, 1]],
    ["ties by item id", [member(3, 20), member(2, 20), member(1, 20)], [1, 2, 3]],
    ["first keeper in detail order wins over size", [member(1, 50), member(2, 10, { mark: "Keep" }), member(3, 5, { pinned: true })], [2, 1, 3]],
    ["keep reason with Remove is skipped", [member(1, 50, { keep_reason: "r", mark: "Remove" }), member(2, 10)], [2, 1]],
    ["all Remove: the first member", [member(1, 10, { mark: "Remove" }), member(2, 30, { mark: "Remove" })], [1, 2]],
    ["one member", [member(9, 1)], [9]],
  ])("%s", (_name, members, expected) => {
    expect(ids(focus_order(members))).toEqual(expected);
    expect(suggest_keeper(members)?.item_id).toBe(expected[0]);
  });

  it("leave-one: only the one survivor is the last", () => {
    const members = [member(1, 10, { mark: "Remove" }), member(2, 20)];
    expect(is_last_survivor(members, members[1])).toBe(true);
    expect(is_last_survivor(members, members[0])).toBe(false);
    expect(is_last_survivor([member(1, 1), member(2, 1)], member(1, 1))).toBe(false);
  });
});

describe("accepting the suggestion", () => {
  const group = (members: MemberDto[], dismissed = false): GroupDetailDto => ({
    group_id: 7,
    perceptual_tier: "LooksIdentical",
    contract_tier: "Similar",
    promoted: false,
    dismissed,
    members,
    edges: [],
  });

  it("marks the keeper, then the other copies, skipping Protected and already removed ones", async () => {
    const mark = vi.fn(async () => null);
    const detail = group([
      member(1, 10),
      member(2, 40),
      member(3, 30, { folder_role: { kind: "Protected", role_id: 1, display_path: "/keep" } }),
      member(4, 20, { mark: "Remove" }),
      member(5, 5),
    ]);
    expect(await accept_suggestion(detail, mark)).toBeNull();
    expect(mark.mock.calls).toEqual([
      [7, 2, "keep"],
      [7, 1, "remove"],
      [7, 5, "remove"],
    ]);
  });

  it("stops when the keeper mark fails", async () => {
    const refusal = new Rejection({ kind: "GroupDismissed" });
    const mark = vi.fn(async () => {
      throw refusal;
    });
    expect(await accept_suggestion(group([member(1, 10), member(2, 5)]), mark)).toBe(refusal);
    expect(mark).toHaveBeenCalledTimes(1);
  });

  it("goes on past failed removals and answers the last failure", async () => {
    const calls: number[] = [];
    const mark = vi.fn(async (_g: number, item: number, value: unknown) => {
      calls.push(item);
      if (value === "remove" && item !== 4) throw { kind: "PinnedSurvivor", item };
      return null;
    });
    const detail = group([member(1, 50, { mark: "Keep" }), member(2, 40), member(3, 30), member(4, 20)]);
    expect(await accept_suggestion(detail, mark)).toEqual({ kind: "PinnedSurvivor", item: 3 });
    expect(calls).toEqual([2, 3, 4]);
  });

  it("sends nothing for a dismissed group", async () => {
    const mark = vi.fn(async () => null);
    expect(await accept_suggestion(group([member(1, 1), member(2, 2)], true), mark)).toBeNull();
    expect(mark).not.toHaveBeenCalled();
  });
});
