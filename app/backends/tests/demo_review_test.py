#!/usr/bin/env python3
# `quendry-dev review` on demo roots, checked against the independent generator in
# demo_library.py: the fresh review, dismissals across reviews, folder roles, refusals and
# revisions. Usage: demo_review_test.py QUENDRY_DEV
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DEV = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QUENDRY_DEV", "quendry-dev")
PHOTOS = "mock://Photos"
PICTURES = "mock://Pictures/Mock Library"
PROMOTION_TEXT = ("demo mode: the demo library pre-grades contract tiers; promotion requires a "
                  "real (non-mock://) library scan")
PLAN_TEXT = ("demo mode: the demo library has no verification evidence and cannot build an "
             "execution plan; select a real library")

_expected = {}
_scratch = tempfile.TemporaryDirectory()
WINDOW_INPUT = os.path.join(_scratch.name, "window-input.json")


def expected(*args):
    """The script's answer (with details of groups 0, 1 and 7) after dismissing the groups in
    args, computed once; the fresh review's also writes the group-window input WINDOW_INPUT."""
    if args not in _expected:
        command = [sys.executable, os.path.join(HERE, "demo_library.py"), "--detail", "0",
                   "--detail", "1", "--detail", "7"]
        if not args:
            command += ["--window-input", WINDOW_INPUT]
        for group in args:
            command += ["--dismiss", str(group)]
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        _expected[args] = json.loads(out)
    return _expected[args]


def review(root, settings, ops):
    """Runs one review session; answers the ready line, the replies and standard error."""
    lines = "".join(json.dumps({"op": op, "args": args}) + "\n" for op, args in ops)
    done = subprocess.run([DEV, "review", root, "--settings", settings], input=lines,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    out = [json.loads(line) for line in done.stdout.splitlines()]
    assert len(out) == len(ops) + 1, done.stdout
    return out[0], out[1:], done.stderr


def ok(reply):
    assert reply["t"] == "ok", reply
    return reply["v"]


def error(reply):
    assert reply["t"] == "err", reply
    return reply["v"]


def dismissal_file(settings, root):
    name = hashlib.sha256(root.encode()).hexdigest()[:16] + ".json"
    return os.path.join(settings, "dismissals", name)


class DemoReview(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.settings = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_fresh_review_equals_the_independent_generator(self):
        # Summary, digest over every group detail and three details, on two roots and twice.
        want = expected()
        tied = want["tied_keepers"][0]
        ops = [("decision_summary", {}), ("content_digest", {}),
               ("group_detail", {"groupId": 0}), ("group_detail", {"groupId": 1}),
               ("group_detail", {"groupId": tied})]
        answers = []
        for root in (PHOTOS, PICTURES, PHOTOS):
            ready, replies, _ = review(root, self.settings, ops)
            self.assertEqual(ready["t"], "ready")
            self.assertIsNone(ready["library_root"])
            self.assertEqual(ready["groups"], 50000)
            self.assertEqual(ready["review_revision"], 0)
            answers.append([ok(r) for r in replies])
        self.assertEqual(answers[0], answers[1])
        self.assertEqual(answers[0], answers[2])
        summary, digest, d0, d1, dt = answers[0]
        self.assertEqual(summary, want["decision_summary"])
        self.assertEqual(digest, want["content_digest"])
        self.assertEqual(d0, want["details"]["0"])
        self.assertEqual(d1, want["details"]["1"])
        self.assertEqual(dt, want["tied_detail"])

    def test_dismissal_is_reapplied_by_the_next_review_of_the_same_root(self):
        # The record lands in the demo root's file and dismisses group 7 again, there only.
        _, replies, _ = review(PHOTOS, self.settings, [("dismiss_group", {"groupId": 7})])
        self.assertTrue(ok(replies[0])["dismissed"])
        with open(dismissal_file(self.settings, PHOTOS)) as f:
            records = json.load(f)
        self.assertEqual(len(records), 1)
        members = expected()["details"]["7"]["members"]
        fingerprints = sorted(["mock-fid-%d" % m["item_id"], m["size_bytes"],
                               m["mtime_unix"] * 1000000000] for m in members)
        record = records[0]
        self.assertEqual(record["member_fingerprints"], fingerprints)
        self.assertEqual(record["pipeline_id"], "mock-pipeline-v1")
        self.assertIs(record["promoted"], False)
        self.assertIs(record["complete"], True)

        ops = [("group_detail", {"groupId": 7}), ("dismissal_summary", {}),
               ("decision_summary", {})]
        _, replies, _ = review(PHOTOS, self.settings, ops)
        detail, dismissals, summary = (ok(r) for r in replies)
        self.assertTrue(detail["dismissed"])
        self.assertTrue(all(m["mark"] is None and m["keep_reason"] is None
                            for m in detail["members"]))
        self.assertEqual(dismissals, {"active": 1, "stale_records": 0,
                                      "unsaved": [], "dismissed_before_rescan": 0,
                                      "dismissed_before_rescan_group_ids": []})
        self.assertEqual(summary, expected(7)["decision_summary"])

        _, replies, _ = review(PICTURES, self.settings, ops[:2])
        self.assertFalse(ok(replies[0])["dismissed"])
        self.assertEqual(ok(replies[1]), {"active": 0, "stale_records": 0,
                                          "unsaved": [], "dismissed_before_rescan": 0,
                                          "dismissed_before_rescan_group_ids": []})

    def test_protected_role_clears_removals_below_it_silently(self):
        # Pre-marked removals under the folder go, Keep marks stay, standard error stays empty.
        want = expected()
        under = want["removals_under"]["/mock-library/2016"]
        before = want["decision_summary"]
        ops = [("add_folder_role", {"path": "/mock-library/2016", "role": "Protected"}),
               ("decision_summary", {}), ("review_revision", {}),
               ("add_folder_role", {"path": "/elsewhere", "role": "Protected"}),
               ("review_revision", {})]
        _, replies, stderr = review(PHOTOS, self.settings, ops)
        self.assertEqual(stderr, "")
        self.assertEqual(ok(replies[0])["role_id"], 1)
        after = ok(replies[1])
        self.assertGreater(under["count"], 0)
        self.assertEqual(after["removals_marked"], before["removals_marked"] - under["count"])
        self.assertEqual(after["removal_bytes"], before["removal_bytes"] - under["bytes"])
        self.assertEqual(after["groups_with_marks"], before["groups_with_marks"])
        self.assertEqual(ok(replies[2]), 1)
        self.assertEqual(error(replies[3])["kind"], "RoleOutsideLibrary")
        self.assertEqual(ok(replies[4]), 1)

    def test_refusals_and_identity(self):
        # Promotion, plans and the review identity answer the demo's fixed values.
        verified = expected()["tied_keepers"][0]
        ops = [("promote_group", {"groupId": verified}), ("promote_group", {"groupId": 99999}),
               ("promote_all", {}), ("build_full_plan", {}), ("build_executable_subset", {}),
               ("review_identity", {}), ("dismiss_group", {"groupId": 7}),
               ("promote_group", {"groupId": 7}), ("library_root", {}),
               ("thumb_source", {"itemId": 1}), ("skipped_invalid_count", {})]
        _, replies, _ = review(PHOTOS, self.settings, ops)
        promote = {"kind": "NotImplemented", "command": "promote_group",
                   "message": PROMOTION_TEXT}
        self.assertEqual(error(replies[0]), promote)
        self.assertEqual(error(replies[1]), promote)
        self.assertEqual(error(replies[2]), dict(promote, command="promote_all"))
        plan = {"kind": "PlanRefused", "message": PLAN_TEXT}
        self.assertEqual(error(replies[3]), plan)
        self.assertEqual(error(replies[4]), plan)
        self.assertEqual(ok(replies[5]), {
            "scan_id": "mock-scan", "epoch": 0, "incarnation": "mock-incarnation",
            "pipeline_id": "mock-pipeline-v1", "review_revision": 0, "role_revision": 0})
        self.assertEqual(error(replies[7]), {
            "kind": "GroupDismissed", "group_id": 7,
            "message": "group is dismissed: promotion refuses it until it is undismissed"})
        self.assertIsNone(ok(replies[8]))
        self.assertIsNone(ok(replies[9]))
        self.assertEqual(ok(replies[10]), 0)

    def test_mark_undo_series_and_window(self):
        # Revisions of a hand mark and its undo, the series clamp, and the first window rows.
        group0 = expected()["details"]["0"]
        self.assertEqual(group0["contract_tier"], "Similar")  # no pre-marks
        unmarked, item = 0, group0["members"][0]["item_id"]
        window = subprocess.run(
            [sys.executable, os.path.join(HERE, "../../review/tests/group_window.py"),
             WINDOW_INPUT], check=True, capture_output=True, text=True).stdout.strip()
        ops = [("set_member_mark", {"groupId": unmarked, "itemId": item, "mark": "remove"}),
               ("review_revision", {}), ("undo_mark", {}), ("review_revision", {}),
               ("set_series_params", {"windowNs": 0, "minSize": 0}), ("review_revision", {}),
               ("list_series", {}), ("group_window", {"start": 0, "count": 3})]
        _, replies, _ = review(PHOTOS, self.settings, ops)
        self.assertEqual(ok(replies[0])["members"][0]["mark"], "Remove")
        self.assertEqual(ok(replies[1]), 1)
        self.assertIsNone(ok(replies[2])["mark"])
        self.assertEqual(ok(replies[3]), 2)
        series = ok(replies[4])
        self.assertEqual((series["window_ns"], series["min_size"]), (1000000000, 2))
        self.assertEqual(ok(replies[5]), 3)
        self.assertEqual(ok(replies[6])["series"], [])
        self.assertEqual(replies[7]["t"], "bin")
        self.assertEqual(replies[7]["hex"], window)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
