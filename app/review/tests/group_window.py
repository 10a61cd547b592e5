#!/usr/bin/env python3
# Writes a group-window record from a JSON description of groups, independently of the C++ code.
# Usage: group_window.py INPUT.json  (prints the record as lower-case hex)
# INPUT: {"groups": [{"group_id", "perceptual", "contract", "promoted", "dismissed", "max_hamming",
#          "members": [{"item_id", "path", "size", "mark": "Keep"|"Remove"|null, "pinned",
#                       "keep_reason": str|null}]}], "view": [indices]|null, "start", "count"}
import json
import re
import struct
import sys


def parent(path):
    cut = path.rfind("/")
    return path if cut < 0 else path[:cut]


def representative(members):
    lead = None
    for pred in (lambda m: m["mark"] == "Keep", lambda m: m["pinned"],
                 lambda m: m["keep_reason"] is not None and m["mark"] != "Remove"):
        for i, m in enumerate(members):
            if pred(m):
                lead = i
                break
        if lead is not None:
            break
    chosen = [] if lead is None else [lead]
    for i in range(len(members)):
        if len(chosen) == 4:
            break
        if i != lead:
            chosen.append(i)
    if chosen and all(members[i]["mark"] == "Remove" for i in chosen):
        for i, m in enumerate(members):
            if m["mark"] != "Remove":
                chosen[-1] = i
                break
    ids = [members[i]["item_id"] for i in chosen]
    return ids + [0] * (4 - len(ids)), len(ids)


def row(g):
    ms = g["members"]
    total = sum(m["size"] for m in ms)
    largest = max([m["size"] for m in ms], default=0)
    removes = sum(1 for m in ms if m["mark"] == "Remove")
    marked = any(m["mark"] is not None for m in ms)
    flags = (1 if marked else 0) | (2 if g["promoted"] else 0) | (4 if g["dismissed"] else 0)
    folders = len({parent(m["path"]) for m in ms}) & 0xFFFF
    ids, n = representative(ms)
    out = struct.pack("<QQII", g["group_id"], total, len(ms), removes)
    out += struct.pack("<BBB5x", g["perceptual"], g["contract"], flags)
    out += struct.pack("<QQHH4x", largest, total - largest, folders, g["max_hamming"])
    out += struct.pack("<4QH6x", *ids, n)
    assert len(out) == 96
    return out


def main(path):
    description = json.load(open(path))
    groups, view = description["groups"], description["view"]
    order = view if view is not None else list(range(len(groups)))
    total = len(order)
    start = min(description["start"], total)
    end = min(start + description["count"], total)
    out = struct.pack("<IHHIIQQ", 0x42564757, 3, 32, 96, end - start, start, total)
    for p in range(start, end):
        out += row(groups[order[p]])
    print(out.hex())


main(sys.argv[1])
