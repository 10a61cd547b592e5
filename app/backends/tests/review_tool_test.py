#!/usr/bin/env python3
# End to end through `quendry-dev review`: a real library scanned into an engine back end, then
# driven one operation line at a time. Expected values come from the fixture's own files
# (os.stat, SHA-256) and from the group-window layout, never from the program's code.
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_fixtures  # noqa: E402

TOOL = os.environ.get("QUENDRY_DEV")
SIZE = make_fixtures.BMP_BYTES

STALE_UNDO = ("review state moved through another path since this transaction was recorded; "
              "refusing to replay it (the stale entry is dropped)")
SERIES_NOT_FOUND = ("no current series has this key \u2014 parameters or content changed; "
                    "refetch the series view")


class Review:
    """One running `quendry-dev review`: write an operation line, read its reply line."""

    def __init__(self, root, settings):
        self.proc = subprocess.Popen([TOOL, "review", root, "--settings", settings, "--pool", "2"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.ready = json.loads(self.proc.stdout.readline())

    def op(self, name, **args):
        self.proc.stdin.write(json.dumps({"op": name, "args": args}) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def value(self, name, **args):
        reply = self.op(name, **args)
        assert reply["t"] == "ok", reply
        return reply["v"]

    def revision(self):
        return self.value("review_revision")

    def close(self):
        """Ends the tool; answers what it wrote to standard error."""
        self.proc.stdin.close()
        err = self.proc.stderr.read()
        self.proc.wait(timeout=60)
        self.proc.stdout.close()
        self.proc.stderr.close()
        assert self.proc.returncode == 0, (
            f"the tool exited with {self.proc.returncode}; its standard error:\n{err}")
        return err


def id_text(path):
    """The stable file id of the file at `path` as the program makes it."""
    out = subprocess.run([TOOL, "file-id", path], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)["file_id"]


def sha_hex(text):
    return hashlib.sha256(text.encode()).hexdigest()


class ReviewToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quendry-review-")
        self.lib = make_fixtures.make_lib(self.dir)
        self.settings = os.path.join(self.dir, "settings")
        self.reviews = []

    def tearDown(self):
        for r in self.reviews:
            if r.proc.poll() is None:
                r.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def review(self, root=None):
        r = Review(root or self.lib, self.settings)
        self.reviews.append(r)
        self.assertEqual(r.ready["t"], "ready", r.ready)
        return r

    def path(self, rel):
        return os.path.join(os.path.realpath(self.lib), rel)

    def test_ready_line_names_the_canonical_root_and_its_cache(self):
        """Whichever way the folder is named, the review is bound to its real path; the cache
        file is named by the folder's stable id."""
        link = os.path.join(self.dir, "link")
        os.symlink(self.lib, link)
        cache = os.path.join(self.settings, "caches", sha_hex(id_text(self.lib))[:32] + ".db")
        for root in (self.lib, self.lib + "/", link):
            with self.subTest(root=root):
                r = self.review(root)
                self.assertEqual(r.ready["library_root"], os.path.realpath(self.lib))
                self.assertEqual(r.ready["groups"], 3)
                self.assertEqual(r.ready["review_revision"], 1)
                self.assertEqual(r.ready["cache_path"], cache)
                r.close()

    def test_group_detail_and_thumb_source(self):
        """Item ids run through the groups in order; a thumbnail source is the file's identity
        as the scan recorded it, and none for an id no member has."""
        r = self.review()
        detail = r.value("group_detail", groupId=1)
        self.assertEqual([m["item_id"] for m in detail["members"]], [3, 4, 5])
        st = os.stat(self.path("a/s1.bmp"))
        self.assertEqual(r.value("thumb_source", itemId=3),
                         {"path": self.path("a/s1.bmp"), "file_id": id_text(self.path("a/s1.bmp")),
                          "size_bytes": st.st_size, "mtime_ns": st.st_mtime_ns})
        self.assertIsNone(r.value("thumb_source", itemId=99))
        self.assertEqual(r.op("group_detail", groupId=3)["v"], {"kind": "GroupNotFound",
                                                                "group_id": 3})

    def expected_window(self):
        """The three rows as the group-window layout describes them, in review order."""
        groups = [([1, 2], 2), ([3, 4, 5], 2), ([6, 7], 2)]  # item ids, distinct folders
        header = struct.pack("<IHHIIQQ", 0x42564757, 3, 32, 96, len(groups), 0, len(groups))
        rows = b""
        for gid, (items, folders) in enumerate(groups):
            total = SIZE * len(items)
            ids = (items + [0, 0, 0, 0])[:4]
            row = struct.pack("<QQII", gid, total, len(items), 0)
            row += bytes([0, 1, 0]) + bytes(5)  # looks identical, contract similar, no flags
            row += struct.pack("<QQHH", SIZE, total - SIZE, folders, 0)
            row += bytes(4) + struct.pack("<QQQQH", *ids, min(len(items), 4))
            rows += row + bytes(96 - len(row))
        return header + rows

    def test_group_window_follows_the_last_view(self):
        """Before any view the window lists every group in review order; a view whose filter
        matches nothing leaves the header alone, with total 0."""
        r = self.review()
        window = r.op("group_window", start=0, count=100)
        self.assertEqual(window["t"], "bin")
        self.assertEqual(bytes.fromhex(window["hex"]), self.expected_window())
        view = r.value("group_view", view={"sort": [], "mark_filter": "Dismissed"})
        self.assertEqual(view, {"visible_groups": 0, "view_revision": 1})
        empty = bytes.fromhex(r.op("group_window", start=0, count=100)["hex"])
        self.assertEqual(empty, struct.pack("<IHHIIQQ", 0x42564757, 3, 32, 96, 0, 0, 0))

    def test_revision_through_one_review(self):
        """Each successful change raises the revision by one; refusals, rank changes, history
        clearing and dry runs leave it alone."""
        r = self.review()
        steps = [
            (("set_member_mark", dict(groupId=0, itemId=2, mark="remove")), "ok", 2),
            (("set_member_mark", dict(groupId=99, itemId=2, mark="keep")), "GroupNotFound", 2),
            (("pin_member", dict(groupId=1, itemId=5, pinned=True)), "ok", 3),
            (("add_folder_role", dict(path=os.path.join(self.lib, "a"), role="Preferred")), "ok",
             4),
            (("set_preferred_rank", dict(roleId=1, rank=7)), "ok", 4),
            (("set_preferred_rank", dict(roleId=9, rank=7)), "RoleNotFound", 4),
            (("set_series_params", dict(windowNs=0, minSize=0)), "ok", 5),
            (("set_series_params", dict(windowNs=700_000_000_000, minSize=50)), "ok", 6),
            (("clear_mark_history", {}), "ok", 6),
            (("clear_rule_marks", {}), "ok", 7),
            (("apply_bulk_rule", dict(rule={"keep": ["Oldest"], "scope": "All", "dry_run": True})),
             "ok", 7),
            (("remove_folder_role", dict(roleId=1)), "ok", 8),
            (("remove_folder_role", dict(roleId=1)), "RoleNotFound", 8),
            (("set_series_collapsed", dict(seriesKey="x", collapsed=True)), "SeriesNotFound", 8),
        ]
        replies = {}
        for (name, args), outcome, revision in steps:
            with self.subTest(op=name, args=args):
                reply = r.op(name, **args)
                if outcome == "ok":
                    self.assertEqual(reply["t"], "ok", reply)
                else:
                    self.assertEqual((reply["t"], reply["v"]["kind"]), ("err", outcome))
                self.assertEqual(r.revision(), revision)
                replies.setdefault(name, []).append(reply["v"])
                if name == "set_member_mark" and outcome == "ok":
                    self.assertEqual(r.value("decision_summary"),
                                     {"groups_total": 3, "groups_with_marks": 1,
                                      "removals_marked": 1, "removal_bytes": SIZE,
                                      "skipped_invalid": 0})
        role = replies["add_folder_role"][0]
        self.assertEqual((role["role_id"], role["role"], role["rank"]), (1, "Preferred", 0))
        clamps = [(v["window_ns"], v["min_size"]) for v in replies["set_series_params"]]
        self.assertEqual(clamps, [(1_000_000_000, 2), (600_000_000_000, 10)])
        cleared = replies["clear_rule_marks"][0]
        self.assertTrue(all(v == 0 for k, v in cleared.items() if k != "dry_run"), cleared)
        self.assertEqual(replies["set_series_collapsed"][0]["message"], SERIES_NOT_FOUND)
        self.assertEqual(replies["set_member_mark"][1], {"kind": "GroupNotFound", "group_id": 99})

    def test_protected_role_clears_removals_and_strands_their_undo(self):
        """A Protected folder clears the removal marks under it with one diagnostic line; the
        undo entry of such a mark is stale."""
        r = self.review()
        self.assertEqual(r.op("set_member_mark", groupId=0, itemId=2, mark="remove")["t"], "ok")
        role = r.op("add_folder_role", path=os.path.join(self.lib, "b"), role="Protected")
        self.assertEqual(role["t"], "ok", role)
        undo = r.op("undo_mark")
        self.assertEqual(undo["v"], {"kind": "StaleUndo", "group_id": 0, "item_id": 2,
                                     "message": STALE_UNDO})
        self.assertEqual(r.revision(), 3)
        self.assertEqual(r.close(), "[roles] cleared 1 removal mark(s) now under protection\n")

    def test_dismissal_outlives_the_review_until_a_member_changes(self):
        """A dismissal is stored with the members' sorted identities and suppresses its group in
        the next review, until one member's file changes."""
        r = self.review()
        self.assertTrue(r.value("dismiss_group", groupId=1)["dismissed"])
        self.assertEqual(r.revision(), 2)
        r.close()
        path = os.path.join(self.settings, "dismissals", sha_hex(id_text(self.lib))[:16] + ".json")
        with open(path) as f:
            records = json.load(f)
        members = ["a/s1.bmp", "b/s1-1.bmp", "b/s1-2.bmp"]
        expected = sorted([id_text(self.path(m)), SIZE, os.stat(self.path(m)).st_mtime_ns]
                          for m in members)
        self.assertEqual(len(records), 1)
        self.assertEqual(records[0]["member_fingerprints"], expected)
        self.assertTrue(records[0]["complete"])
        self.assertFalse(records[0]["promoted"])

        again = self.review()
        self.assertTrue(again.value("group_detail", groupId=1)["dismissed"])
        self.assertEqual(again.value("dismissal_summary"), {"active": 1, "stale_records": 0,
                                                            "unsaved": [], "dismissed_before_rescan": 0,
                                                            "dismissed_before_rescan_group_ids": []})
        again.close()

        t = os.stat(self.path("b/s1-1.bmp")).st_mtime_ns + 1_000_000_000
        os.utime(self.path("b/s1-1.bmp"), ns=(t, t))
        changed = self.review()
        self.assertFalse(changed.value("group_detail", groupId=1)["dismissed"])
        self.assertEqual(changed.value("dismissal_summary"), {"active": 0, "stale_records": 1,
                                                              "unsaved": [], "dismissed_before_rescan": 0,
                                                              "dismissed_before_rescan_group_ids": []})

    def test_a_folder_that_cannot_be_read_fails_the_review(self):
        """Without a readable library folder the tool answers one failed line and exits 1."""
        proc = subprocess.run([TOOL, "review", os.path.join(self.dir, "missing"), "--settings",
                               self.settings], capture_output=True, text=True, timeout=60)
        self.assertEqual(proc.returncode, 1)
        line = json.loads(proc.stdout)
        self.assertEqual(line["t"], "failed")
        self.assertTrue(line["message"].startswith("cannot stat library root "), line)


if __name__ == "__main__":
    if not TOOL:
        sys.exit("QUENDRY_DEV is not set")
    unittest.main()
