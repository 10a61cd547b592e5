#!/usr/bin/env python3
# Generates the demo library independently of the C++ code, from the generator's rules, and
# prints what a fresh demo review should answer.
# Usage: demo_library.py [--dismiss G]... [--detail G]... [--window-input PATH]
# Prints one JSON object: decision_summary, content_digest {groups, sha256}, details {G: detail},
# tied_keepers (Verified groups whose largest size is shared) and the first one's tied_detail, removals_under {folder: {count,
# bytes}} for the live Remove marks under a few folders, and writes PATH (all groups in the
# input form of app/review/tests/group_window.py) when asked.
import argparse
import hashlib
import json

MASK = (1 << 64) - 1
SEED = 0xD3D0F0A620260813
GROUPS = 50000


class SplitMix64:
    def __init__(self, state):
        self.state = state

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)


def generate():
    rng = SplitMix64(SEED)
    item = 1
    groups = []
    for gid in range(GROUPS):
        n = rng.next() % 5 + 2
        if rng.next() % 100 >= 55:
            perceptual, contract = "LooksSimilar", "Similar"
        else:
            perceptual = "LooksIdentical"
            contract = "Similar" if rng.next() % 100 >= 35 else "Verified"
        year = rng.next() % 11 + 2016
        album_value = rng.next()
        size_base = rng.next() % 24000000 + 1000000
        time_base = rng.next() % 315576000 + 1451606400
        members = []
        for i in range(n):
            ext = ["HEIC", "JPG", "PNG"][rng.next() % 3]
            number = rng.next() % 9000 + 1000
            album = album_value & 3
            if i >= 1:
                if rng.next() % 3 == 0:
                    album = rng.next() & 3
            width, height = [(4032, 3024), (3000, 2000), (1920, 1080), (6000, 4000)][rng.next() & 3]
            size = size_base + (rng.next() & 4095)
            mtime = time_base + i * 86400
            suffix = "" if i == 0 else "_dup%d" % i
            members.append({
                "item_id": item,
                "path": "/mock-library/%d/album-%02d/IMG_%04d%s.%s" % (year, album, number,
                                                                       suffix, ext),
                "size_bytes": size, "mtime": mtime, "width": width, "height": height,
                "mark": None, "keep_reason": None,
            })
            item += 1
        if contract == "Similar":
            value = rng.next()
            max_hamming = (value & 3) if perceptual == "LooksIdentical" else value % 20 + 4
        else:
            max_hamming = 0
            keeper = 0
            for i, m in enumerate(members):
                if m["size_bytes"] >= members[keeper]["size_bytes"]:
                    keeper = i
            keeper_id = members[keeper]["item_id"]
            for i, m in enumerate(members):
                if i == keeper:
                    m["mark"] = "Keep"
                    m["keep_reason"] = "auto: byte-verified duplicate class; kept largest file"
                else:
                    m["mark"] = "Remove"
                    m["keep_reason"] = "auto: byte-equal to kept member (item_id %d)" % keeper_id
        edges = []
        for i in range(1, n):
            edges.append({
                "a_item_id": members[i - 1]["item_id"], "b_item_id": members[i]["item_id"],
                "tier": perceptual, "hamming": max_hamming if i == 1 else max_hamming // 2,
                "rotation": "0",
            })
        groups.append({"group_id": gid, "perceptual": perceptual, "contract": contract,
                       "max_hamming": max_hamming, "dismissed": False, "members": members,
                       "edges": edges})
    return groups


def dismiss(group):
    group["dismissed"] = True
    for m in group["members"]:
        m["mark"] = None
        m["keep_reason"] = None


def detail(group):
    members = [{
        "item_id": m["item_id"], "path": m["path"], "size_bytes": m["size_bytes"],
        "mtime_unix": m["mtime"], "mark": m["mark"], "mark_origin": None, "pinned": False,
        "folder_role": None, "keep_reason": m["keep_reason"], "has_file_id": True,
        "verified": None, "unverified_reason": None, "width": m["width"],
        "height": m["height"], "captured_unix": m["mtime"],
    } for m in group["members"]]
    return {"group_id": group["group_id"], "perceptual_tier": group["perceptual"],
            "contract_tier": group["contract"], "promoted": False,
            "dismissed": group["dismissed"], "members": members, "edges": group["edges"]}


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def decision_summary(groups):
    live = [g for g in groups if not g["dismissed"]]
    removes = [m for g in live for m in g["members"] if m["mark"] == "Remove"]
    return {
        "groups_total": len(live),
        "groups_with_marks": sum(1 for g in live if any(m["mark"] for m in g["members"])),
        "removals_marked": len(removes),
        "removal_bytes": sum(m["size_bytes"] for m in removes),
        "skipped_invalid": 0,
    }


def removals_under(groups, folder):
    prefix = folder + "/"
    hits = [m for g in groups if not g["dismissed"] for m in g["members"]
            if m["mark"] == "Remove" and m["path"].startswith(prefix)]
    return {"count": len(hits), "bytes": sum(m["size_bytes"] for m in hits)}


def window_input(groups):
    return {
        "groups": [{
            "group_id": g["group_id"],
            "perceptual": 0 if g["perceptual"] == "LooksIdentical" else 1,
            "contract": 0 if g["contract"] == "Verified" else 1,
            "promoted": False, "dismissed": g["dismissed"], "max_hamming": g["max_hamming"],
            "members": [{"item_id": m["item_id"], "path": m["path"], "size": m["size_bytes"],
                         "mark": m["mark"], "pinned": False, "keep_reason": m["keep_reason"]}
                        for m in g["members"]],
        } for g in groups],
        "view": None, "start": 0, "count": 3,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dismiss", type=int, action="append", default=[])
    parser.add_argument("--detail", type=int, action="append", default=[])
    parser.add_argument("--window-input")
    args = parser.parse_args()
    groups = generate()
    for gid in args.dismiss:
        dismiss(groups[gid])
    digest = hashlib.sha256()
    for g in groups:
        digest.update((compact(detail(g)) + "\n").encode())
    tied = [g["group_id"] for g in groups if g["contract"] == "Verified" and
            sum(1 for m in g["members"]
                if m["size_bytes"] == max(x["size_bytes"] for x in g["members"])) > 1]
    out = {
        "decision_summary": decision_summary(groups),
        "content_digest": {"groups": len(groups), "sha256": digest.hexdigest()},
        "details": {str(gid): detail(groups[gid]) for gid in args.detail},
        "tied_keepers": tied,
        "tied_detail": detail(groups[tied[0]]) if tied else None,
        "removals_under": {f: removals_under(groups, f)
                           for f in ("/mock-library/2016", "/mock-library/2026")},
    }
    if args.window_input:
        with open(args.window_input, "w") as f:
            json.dump(window_input(groups), f)
    print(compact(out))


main()
