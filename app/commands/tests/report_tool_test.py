#!/usr/bin/env python3
# The audit report end to end through `quendry-dev cmd`: the demo library's refusal, a scanned
# and promoted library under a folder whose name tries to forge preamble lines, and the JSON
# form against Python's own pretty printing. Expected values come from the fixture's files.
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "backends", "tests"))
import make_fixtures  # noqa: E402

TOOL = os.environ.get("QUENDRY_DEV")
HEADER = "group_id,tier,decision,removal_path,size,survivor_path,survivor_reason\n"
REASONS = ["not_promoted", "member_unverifiable", "dismissed", "protected_removal",
           "no_explicit_survivor", "series_leave_one", "pinned_removal", "outside_library"]


def cmd(name, **args):
    return json.dumps({"cmd": name, "args": args}) + "\n"


WAIT_SCAN = json.dumps({"wait": "event", "name": ["scan-complete", "scan-failed"]}) + "\n"


def field(text, at, stops):
    """One value by the report's rules: quoted (inner quotes doubled, may span lines) or plain
    up to the first of `stops`."""
    if text[at] == '"':
        value, at = [], at + 1
        while True:
            end = text.index('"', at)
            value.append(text[at:end])
            if text.startswith('""', end):
                value.append('"')
                at = end + 2
            else:
                return "".join(value), end + 1
    end = min(i for i in (text.find(s, at) for s in stops) if i >= 0)
    return text[at:end], end


def read_csv(text):
    preamble, rows, at = [], [], 0
    while text.startswith("# ", at):
        colon = text.index(": ", at)
        key = text[at + 2:colon]
        value, at = field(text, colon + 2, ["\n"])
        assert text[at] == "\n"
        at += 1
        preamble.append((key, value))
    while at < len(text):
        row = []
        while True:
            value, at = field(text, at, [",", "\n"])
            row.append(value)
            at += 1
            if text[at - 1] == "\n":
                break
        rows.append(row)
    return preamble, rows


class ReportToolTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_tool(self, text):
        env = dict(os.environ, HOME=os.path.join(self.dir, "home"),
                   XDG_DATA_HOME=os.path.join(self.dir, "data"),
                   XDG_STATE_HOME=os.path.join(self.dir, "local"))
        p = subprocess.run([TOOL, "cmd", "--settings", os.path.join(self.dir, "settings")],
                           input=text.encode(), capture_output=True, env=env, timeout=240)
        self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())
        return p.stdout.decode().splitlines()

    def answer(self, lines, prefix):
        found = [line[len(prefix):] for line in lines if line.startswith(prefix)]
        self.assertTrue(found, "\n".join(lines))
        return json.loads(found[0])

    def test_demo_library_reports_its_refusal(self):
        lines = self.run_tool(cmd("select_library", root="mock://Photos") + cmd("start_scan") +
                              WAIT_SCAN + cmd("export_report", format="Csv") +
                              cmd("export_report", format="Json"))
        csv = self.answer(lines, "OK export_report ")
        preamble, rows = read_csv(csv)
        self.assertEqual(len(preamble), 24)
        self.assertEqual(preamble[2:7], [
            ("library_root", "mock://Photos"), ("plan_digest", "null"),
            ("plan_status", "demo mode: the demo library has no verification evidence and "
                            "cannot build an execution plan; select a real library"),
            ("plan_scope", "full_review"), ("skipped", "null")])
        self.assertTrue(csv.endswith(HEADER))
        self.assertEqual(rows, [HEADER.rstrip("\n").split(",")])
        text = json.loads([line for line in lines if line.startswith("OK export_report ")][1]
                          [len("OK export_report "):])
        self.assertEqual(text, json.dumps(json.loads(text), indent=2, ensure_ascii=False))

    def test_promoted_library_under_a_forging_folder_name(self):
        parent = os.path.join(self.dir, 'a,"b"\n# plan_status: executable')
        root = make_fixtures.make_lib(parent)
        lines = self.run_tool(cmd("select_library", root=root) + cmd("start_scan") + WAIT_SCAN +
                              cmd("promote_all") +
                              json.dumps({"wait": "reply", "cmd": "promote_all"}) + "\n" +
                              cmd("export_report", format="Csv") +
                              cmd("export_report", format="Json"))
        self.assertEqual(self.answer(lines, "OK promote_all "),
                         {"groups_promoted": 3, "groups_verified": 3, "members_verified": 7,
                          "members_unverified": 0, "groups_promoted_before": 0,
                          "members_unreadable": 0, "members_unreadable_before": 0,
                          "groups_dismissed": 0})
        exports = [json.loads(line[len("OK export_report "):]) for line in lines
                   if line.startswith("OK export_report ")]
        self.assertEqual(len(exports), 2, "\n".join(lines))
        csv, text = exports
        preamble, rows = read_csv(csv)
        values = dict(preamble)
        self.assertEqual(len(preamble), 36)
        self.assertEqual([k for k, _ in preamble].count("plan_status"), 1)
        self.assertEqual(values["library_root"], root)
        self.assertEqual(values["plan_status"], "executable")
        self.assertEqual(values["plan_scope"], "full_review")
        self.assertEqual([k for k, _ in preamble][11:19], ["skipped." + r for r in REASONS])
        self.assertEqual(rows[0], HEADER.rstrip("\n").split(","))
        incarnation = values["review_identity.incarnation"]
        epoch = values["review_identity.epoch"]
        survivors = {0: "a/s0.bmp", 1: "a/s1.bmp", 2: "a/s2.bmp"}
        removals = [(0, "b/s0-copy.bmp"), (1, "b/s1-1.bmp"), (1, "b/s1-2.bmp"),
                    (2, "s2-copy.bmp")]
        ids = sorted({row[0] for row in rows[1:]})
        self.assertEqual(len(ids), 3)
        expected = []
        for group, rel in removals:
            survivor = os.path.join(root, survivors[group])
            group_id = next(row[0] for row in rows[1:] if row[5] == survivor)
            self.assertTrue(group_id.startswith(f"{incarnation}:{epoch}:g"), group_id)
            expected.append([group_id, "verified", "auto", os.path.join(root, rel),
                             str(os.stat(os.path.join(root, rel)).st_size), survivor,
                             "auto: byte-verified duplicate class; kept the oldest copy"])
        self.assertEqual(sorted(rows[1:]), sorted(expected))

        self.assertEqual(text, json.dumps(json.loads(text), indent=2, ensure_ascii=False))
        report = json.loads(text)
        self.assertEqual(report["report"]["library_root"], root)
        self.assertEqual(report["report"]["plan_digest"], values["plan_digest"])
        self.assertEqual(len(report["report"]["plan_digest"]), 64)
        self.assertEqual([r["group_id"] for r in report["rows"]], [row[0] for row in rows[1:]])
        self.assertIsInstance(report["report"]["skipped"]["groups"], int)

    def test_an_export_leaves_the_pending_plan_confirmable(self):
        root = make_fixtures.make_lib(self.dir)
        env = dict(os.environ, HOME=os.path.join(self.dir, "home"),
                   XDG_DATA_HOME=os.path.join(self.dir, "data"),
                   XDG_STATE_HOME=os.path.join(self.dir, "local"))
        proc = subprocess.Popen([TOOL, "cmd", "--settings", os.path.join(self.dir, "settings")],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)

        def ask(text, prefix):
            proc.stdin.write(text)
            proc.stdin.flush()
            while True:
                line = proc.stdout.readline()
                self.assertTrue(line, "the tool ended early")
                if line.startswith(prefix):
                    return line.rstrip("\n")

        try:
            ask(cmd("select_library", root=root) + cmd("start_scan") + WAIT_SCAN,
                "EVENT scan-complete ")
            ask(cmd("promote_all") + json.dumps({"wait": "reply", "cmd": "promote_all"}) + "\n",
                "OK promote_all ")
            preview = ask(cmd("plan_preview_subset"),
                          ("OK plan_preview_subset ", "ERR plan_preview_subset "))
            if '"kind":"NotImplemented"' in preview:
                self.skipTest("plan commands are not connected in this build")
            digest = json.loads(preview[len("OK plan_preview_subset "):])["digest"]
            for form in ("Csv", "Json"):
                ask(cmd("export_report", format=form), "OK export_report ")
            confirmed = ask(cmd("confirm_plan", planDigest=digest),
                            ("OK confirm_plan ", "ERR confirm_plan ", "ERRTEXT confirm_plan "))
            self.assertTrue(confirmed.startswith("OK confirm_plan "), confirmed)
            self.assertEqual(json.loads(confirmed[len("OK confirm_plan "):])["digest"], digest)
        finally:
            proc.stdin.close()
            proc.wait(timeout=60)
            proc.stdout.close()

    def test_files_that_cannot_be_decoded_are_counted_as_skipped(self):
        root = make_fixtures.make_lib(self.dir)
        for name, data in (("notes.jpg", b"not a photo\n"), ("cut.jpg", b"\xff\xd8\xff\xe0\x00")):
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        lines = self.run_tool(cmd("select_library", root=root) + cmd("start_scan") + WAIT_SCAN +
                              cmd("decision_summary") + cmd("export_report", format="Json"))
        complete = self.answer(lines, "EVENT scan-complete ")
        self.assertEqual(complete["skipped_invalid"], 2, "\n".join(lines))
        self.assertEqual(self.answer(lines, "OK decision_summary ")["skipped_invalid"], 2)
        report = json.loads(self.answer(lines, "OK export_report "))
        self.assertEqual(report["report"]["accounting"]["skipped_invalid"], 2)


if __name__ == "__main__":
    unittest.main()
