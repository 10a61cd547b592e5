#!/usr/bin/env python3
"""Independent writer of the plan digest's byte stream: reads a plan as JSON (the developer
tool's plan form) and prints the SHA-256 of the stream in lower-case hex."""
import hashlib
import json
import struct
import sys


def text(out, s):
    b = s.encode("utf-8", "surrogateescape")
    out += struct.pack("<Q", len(b)) + b


def number(out, v):
    out += struct.pack("<QQ", 8, v)


def reviewed(out, f):
    text(out, f["path"])
    text(out, f["file_id"])
    number(out, f["size_bytes"])
    number(out, f["mtime_ns"])
    text(out, f["content_hash"])


def main():
    plan = json.load(open(sys.argv[1]))
    out = bytearray()
    text(out, "brevalith-plan-v1")
    number(out, len(plan["groups"]))
    for g in plan["groups"]:
        text(out, g["group_id"])
        text(out, g["tier"])
        reviewed(out, g["survivor"])
        text(out, g["survivor_reason"])
        number(out, len(g["removals"]))
        for r in g["removals"]:
            reviewed(out, r)
            text(out, "human" if r["decided_by_human"] else "auto")
    print(hashlib.sha256(bytes(out)).hexdigest())


main()
