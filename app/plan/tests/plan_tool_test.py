#!/usr/bin/env python3
# Promotion, previews, gates, copies and removal runs end to end through `quendry-dev review` on
# a real library, each scenario on a fresh copy with its own private folder and trash. Expected
# values come from the fixture's own files (os.stat, SHA-256), never from the program's code.
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "backends", "tests"))
import make_fixtures  # noqa: E402

TOOL = os.environ.get("QUENDRY_DEV")
SIZE = make_fixtures.BMP_BYTES
ZEROS = "0" * 64


class Review:
    def __init__(self, root, settings, *extra):
        self.proc = subprocess.Popen([TOOL, "review", root, "--settings", settings, "--pool", "2",
                                      *extra], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.ready = json.loads(self.proc.stdout.readline())

    def send(self, name, ident=None, **args):
        line = {"op": name, "args": args}
        if ident is not None:
            line["id"] = ident
        self.proc.stdin.write(json.dumps(line) + "\n")
        self.proc.stdin.flush()

    def read(self):
        return json.loads(self.proc.stdout.readline())

    def op(self, name, **args):
        self.send(name, **args)
        return self.read()

    def value(self, name, **args):
        reply = self.op(name, **args)
        assert reply["t"] == "ok", reply
        return reply["v"]

    def refusal(self, name, **args):
        reply = self.op(name, **args)
        assert reply["t"] == "err", reply
        return reply["v"]

    def close(self):
        self.proc.stdin.close()
        err = self.proc.stderr.read()
        self.proc.wait(timeout=120)
        self.proc.stdout.close()
        self.proc.stderr.close()
        assert self.proc.returncode == 0, (
            f"the tool exited with {self.proc.returncode}; its standard error:\n{err}")
        return err


def digest_of(groups):
    """The plan digest from the plan's own fields: the tagged byte stream, then SHA-256."""
    out = bytearray()

    def text(s):
        b = s.encode()
        out.extend(struct.pack("<Q", len(b)) + b)

    def number(v):
        out.extend(struct.pack("<QQ", 8, v))

    text("brevalith-plan-v1")
    number(len(groups))
    for g in groups:
        text(g["group_id"])
        text(g["tier"])
        for f in [g["survivor"]]:
            text(f["path"]); text(f["file_id"]); number(f["size_bytes"]); number(f["mtime_ns"])
            text(f["content_hash"])
        text(g["survivor_reason"])
        number(len(g["removals"]))
        for r in g["removals"]:
            text(r["path"]); text(r["file_id"]); number(r["size_bytes"]); number(r["mtime_ns"])
            text(r["content_hash"])
            text("human" if r["human"] else "auto")
    return hashlib.sha256(bytes(out)).hexdigest()


def file_id(path):
    """The stable file id of the file at `path` as the program makes it."""
    out = subprocess.run([TOOL, "file-id", path], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)["file_id"]


def reviewed(path):
    st = os.stat(path)
    with open(path, "rb") as f:
        h = hashlib.sha256(f.read()).hexdigest()
    return {"path": path, "file_id": file_id(path), "size_bytes": st.st_size,
            "mtime_ns": st.st_mtime_ns, "content_hash": h}


class PlanToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quendry-plan-")
        self.lib = os.path.realpath(make_fixtures.make_lib(self.dir))
        self.settings = os.path.join(self.dir, "settings")
        self.env_backup = dict(os.environ)
        os.environ["XDG_DATA_HOME"] = os.path.join(self.dir, "data")
        os.environ["XDG_STATE_HOME"] = os.path.join(self.dir, "local")
        self.reviews = []

    def tearDown(self):
        for r in self.reviews:
            if r.proc.poll() is None:
                r.close()
        os.environ.clear()
        os.environ.update(self.env_backup)
        shutil.rmtree(self.dir, ignore_errors=True)

    def review(self, *extra):
        r = Review(self.lib, self.settings, *extra)
        self.assertEqual(r.ready["t"], "ready", r.ready)
        self.reviews.append(r)
        return r

    def detail(self, r, group):
        return r.value("group_detail", groupId=group)

    def test_promote_all_verifies_every_group_and_keeps_the_oldest(self):
        r = self.review()
        self.assertEqual(r.value("promote_all"), {"groups_promoted": 3, "groups_verified": 3,
                                                  "members_verified": 7, "members_unverified": 0,
                                                  "groups_promoted_before": 0,
                                                  "members_unreadable": 0,
                                                  "members_unreadable_before": 0,
                                                  "groups_dismissed": 0})
        self.assertEqual(r.value("review_revision"), 4)
        for g in range(3):
            members = self.detail(r, g)["members"]
            oldest = min(members, key=lambda m: (os.stat(m["path"]).st_mtime_ns // 10**9,
                                                 m["item_id"]))
            for m in members:
                if m is oldest:
                    self.assertEqual((m["mark"], m["keep_reason"]),
                                     ("Keep", "auto: byte-verified duplicate class; kept the "
                                      "oldest copy"))
                else:
                    self.assertEqual((m["mark"], m["keep_reason"]),
                                     ("Remove", "auto: byte-equal to kept member (item_id "
                                      f"{oldest['item_id']})"))
        before = self.detail(r, 0)
        self.assertEqual(self.detail(r, 0), r.value("promote_group", groupId=0))
        self.assertEqual(self.detail(r, 0), before)
        self.assertEqual(r.value("review_revision"), 4)

    def test_subset_preview_digest_and_totals_follow_the_files(self):
        r = self.review()
        r.value("promote_all")
        identity = r.value("review_identity")
        preview = r.value("plan_preview_subset")
        self.assertEqual(preview["plan_scope"], "executable_subset")
        self.assertEqual(preview["total_removals"], 4)
        self.assertEqual(preview["total_bytes"], 4 * SIZE)
        groups = []
        for g, page in zip(range(3), preview["groups"]):
            members = self.detail(r, g)["members"]
            keep = [m for m in members if m["mark"] == "Keep"][0]
            removals = [m for m in members if m["mark"] == "Remove"]
            groups.append({
                "group_id": f"{identity['incarnation']}:{identity['epoch']}:g{g}",
                "tier": "verified", "survivor": reviewed(keep["path"]),
                "survivor_reason": keep["keep_reason"],
                "removals": [dict(reviewed(m["path"]), human=False) for m in removals]})
            self.assertEqual(page["group_id"], groups[-1]["group_id"])
        self.assertEqual(preview["digest"], digest_of(groups))

    def test_nothing_executable_names_each_reason(self):
        r = self.review()
        r.value("set_member_mark", groupId=0, itemId=1, mark="keep")
        r.value("set_member_mark", groupId=0, itemId=2, mark="remove")
        r.value("set_member_mark", groupId=1, itemId=3, mark="keep")
        r.value("set_member_mark", groupId=1, itemId=4, mark="remove")
        r.value("promote_group", groupId=2)
        keeper = [m for m in self.detail(r, 2)["members"] if m["mark"] == "Keep"][0]
        r.value("set_member_mark", groupId=2, itemId=keeper["item_id"], mark=None)
        err = r.refusal("plan_preview_subset")
        self.assertEqual(err["kind"], "NothingExecutable")
        self.assertEqual(err["message"],
                         "Nothing can be executed yet \u2014 all 3 groups with marks were skipped: "
                         "2 \u00d7 not verified yet \u2014 run \"Verify all identical\" first; "
                         "1 \u00d7 no photo in the group is marked Keep \u2014 choose which one "
                         "you are keeping.")
        self.assertEqual(err["ledger"]["entries"], [
            {"bytes": SIZE, "files": 1, "group_id": 0, "reason": "not_promoted"},
            {"bytes": SIZE, "files": 1, "group_id": 1, "reason": "not_promoted"},
            {"bytes": SIZE, "files": 1, "group_id": 2, "reason": "no_explicit_survivor"}])
        self.assertEqual(err["ledger"]["included_groups"], 0)
        self.assertEqual(err["ledger"]["marked_groups_total"], 3)

    def test_confirm_copy_execute_and_the_gates(self):
        r = self.review()
        r.value("promote_all")
        digest = r.value("plan_preview_subset")["digest"]
        self.assertEqual(r.refusal("execute_plan", planDigest=digest)["message"],
                         "the pending plan was never confirmed")
        self.assertEqual(r.refusal("confirm_plan", planDigest=ZEROS)["message"],
                         "digest mismatch: the plan being confirmed is not the stored plan")
        self.assertEqual(r.value("confirm_plan", planDigest=digest)["digest"], digest)
        for name in ("out1", "out2"):
            dest = os.path.join(self.dir, name)
            os.mkdir(dest)
            report = r.value("copy_plan", planDigest=digest, destination=dest + "/")
            self.assertEqual((report["copied"], report["destination"]), (4, dest + "/"))
            for item in report["results"]:
                with open(item["source"], "rb") as a, open(item["destination"], "rb") as b:
                    self.assertEqual(a.read(), b.read())
        run = r.value("execute_plan", planDigest=digest)
        self.assertEqual((run["trashed"], run["skipped"], run["failed"]), (4, 0, 0))
        trash = os.path.join(self.dir, "data", "Trash", "files")
        self.assertEqual(len(os.listdir(trash)), 4)
        for item in run["items"]:
            self.assertFalse(os.path.exists(item["path"]))
        self.assertEqual(r.refusal("execute_plan", planDigest=digest)["message"],
                         "no plan is pending; preview and confirm first")

    def test_a_changed_review_or_a_rescan_discards_the_plan(self):
        r = self.review()
        r.value("promote_all")
        digest = r.value("plan_preview_subset")["digest"]
        r.value("set_member_mark", groupId=0, itemId=2, mark=None)
        self.assertEqual(r.refusal("confirm_plan", planDigest=digest)["message"],
                         "review changed after the preview was displayed; request a new preview")
        self.assertEqual(r.refusal("confirm_plan", planDigest=digest)["message"],
                         "no plan preview exists to confirm")

        r2 = self.review()
        r2.value("promote_all")
        digest = r2.value("plan_preview_subset")["digest"]
        r2.value("confirm_plan", planDigest=digest)
        self.assertEqual(r2.op("rescan", emptyPending=False)["t"], "ready")
        r2.value("promote_all")
        self.assertEqual(r2.value("review_revision"), 4)
        self.assertEqual(r2.refusal("execute_plan", planDigest=digest)["message"],
                         "review changed after confirmation; the plan was discarded \u2014 "
                         "preview again")
        self.assertEqual(len(os.listdir(self.lib + "/b")), 3)  # nothing moved

    def test_a_folder_moved_out_and_linked_back_is_not_inside_the_library(self):
        r = self.review()
        r.value("promote_all")
        digest = r.value("plan_preview_subset")["digest"]
        r.value("confirm_plan", planDigest=digest)
        outside = os.path.join(self.dir, "elsewhere")
        os.rename(self.lib + "/b", outside)
        os.symlink(outside, self.lib + "/b")
        err = r.refusal("execute_plan", planDigest=digest)
        self.assertEqual(err["kind"], "PlanRefused")
        self.assertTrue(err["message"].endswith(
            f" is not inside the selected library {self.lib} \u2014 nothing was touched"),
            err["message"])
        self.assertEqual(sorted(os.listdir(outside)), ["s0-copy.bmp", "s1-1.bmp", "s1-2.bmp"])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "local", "brevalith", "journals")))

    def test_held_promotion_sees_a_keep_mark_and_a_dismissal(self):
        r = self.review("--hold-promotion")
        r.send("promote_group", ident=1, groupId=1)
        self.assertEqual(r.read(), {"t": "held", "group_id": 1})
        self.assertEqual(r.op("set_member_mark", groupId=1, itemId=4, mark="keep")["t"], "ok")
        r.send("release_promotion")
        replies = [r.read(), r.read()]
        promoted = [x for x in replies if x.get("id") == 1][0]
        self.assertEqual(promoted["t"], "ok")
        marks = [m["mark"] for m in promoted["v"]["members"]]
        self.assertEqual(marks, [None, "Keep", None])

        r.send("promote_group", ident=2, groupId=0)
        self.assertEqual(r.read(), {"t": "held", "group_id": 0})
        self.assertEqual(r.op("dismiss_group", groupId=0)["t"], "ok")
        r.send("release_promotion")
        replies = [r.read(), r.read()]
        refused = [x for x in replies if x.get("id") == 2][0]
        self.assertEqual(refused["v"]["kind"], "GroupDismissed")
        self.assertFalse(self.detail(r, 0)["promoted"])

    def test_recovery_report_of_a_never_executed_library(self):
        r = self.review()
        self.assertEqual(r.value("recovery_report"),
                         {"items": [], "indeterminate": 0, "interrupted_copies": [],
                          "unresolved": [], "in_trash": [], "resolved": [], "left_trash": [],
                          "out_of_reach": [], "stopped_runs": []})
        self.assertIsNone(r.value("recovery_gate"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "local")))
        os.makedirs(os.path.join(self.dir, "local", "brevalith", "journals"))
        os.chmod(os.path.join(self.dir, "local", "brevalith", "journals"), 0o777)
        err = r.refusal("recovery_report")
        self.assertEqual(err["kind"], "ExecutionFailed")
        self.assertTrue(err["message"].startswith("journal open failed: "), err["message"])


if __name__ == "__main__":
    if not TOOL:
        sys.exit("QUENDRY_DEV is not set")
    unittest.main()
