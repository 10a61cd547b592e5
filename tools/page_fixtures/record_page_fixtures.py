#!/usr/bin/env python3
# Records the native side's replies and events that the page reads, through the real command
# layer (`quendry-dev cmd`), as the JSON fixtures the page's fake bridge answers from.
#
#   record_page_fixtures.py TOOL OUT_DIR        write the fixtures into OUT_DIR
#   record_page_fixtures.py TOOL OUT_DIR --check compare with OUT_DIR; name every difference
#   record_page_fixtures.py TOOL TEMP --moved-disk (used by the recording itself, as root in a
#                                                  mount namespace of its own; see below)
#   record_page_fixtures.py TOOL TEMP --unlisted-trash (likewise)
#   record_page_fixtures.py TOOL TEMP --trash-out-of-reach (likewise)
#
# Two libraries are driven: a small real one made here (byte-identical copies, a similar pair,
# a burst, a protected folder, files that cannot be decoded) and the demo library
# "mock://Photos". Copies of the real one, each in a home of its own, give the refusals and
# events the main walk through does not meet: a burst of Exif-dated frames, a scan that fails
# once started, groups dismissed after verifying and the rescans that follow, a removal run
# killed and left indeterminate, a trash check that cannot start,
# folders the scan may not read and a photo locked after the scan (the tool then runs as the user
# nobody when this runs as root, for whom the permissions hold). Two volumes mounted for the
# purpose (as root) give the libraries whose photos cannot go to the trash: one mounted read-only,
# one whose trash folder cannot be made; a tmpfs, a library whose disk's name does not last, as
# this kernel answers and as one before 6.8 does. Full disks (as root) give the dismissal that cannot be
# saved, the run whose journal's disk fills after its first photo reached the trash, and the run
# whose every trash call fails on the library's full disk. A btrfs disk (as root) gives a library
# in a subvolume whose trash the Trash of GLib desktops does not list, and libraries whose photos
# go to two such trash folders; an ext4 disk (as root) a photo recorded in a trash that a bind
# mount of the library's folder cannot reach.
# Values that change from run to run (times, temporary paths, digests, ids of a run) become
# fixed placeholders, so the fixtures are stable text.
import contextlib
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "app", "backends", "tests"))
import make_fixtures  # noqa: E402

REFRESH = "make page-fixtures"
# The events the page listens to.
PAGE_EVENTS = ("scan-progress", "scan-complete", "scan-failed", "thumbs-warmed")
ROOT_PLACEHOLDER = "/home/user/Pictures/library"
PLACE_PLACEHOLDER = "/home/user/place"
VIEW = {"sort": [["WastedBytes", "Desc"]], "tier_filter": "All", "mark_filter": "All",
        "path_query": None, "min_group_bytes": None, "folder_id": None}
RULE = {"keep": ["Oldest"], "scope": "All"}
TIMEOUT_MS = 60000


# ---- the library -----------------------------------------------------------------------------

def varied_bmp(scene, step):
    """The scene's picture with a few of its cells a little brighter: a similar photo."""
    data = bytearray(make_fixtures.scene_bmp(scene))
    width = make_fixtures.WIDTH
    for cell in range(step):
        x0, y0 = (cell * 5) % 16 * 4, (cell * 3) % 12 * 4
        for y in range(y0, y0 + 4):
            for x in range(x0, x0 + 4):
                at = 54 + ((make_fixtures.HEIGHT - 1 - y) * width + x) * 3
                for c in range(3):
                    data[at + c] = min(255, data[at + c] + 40)
    return bytes(data)


def write(root, rel, data, seconds):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    t = make_fixtures.BASE_NS + seconds * 1_000_000_000
    os.utime(path, ns=(t, t))


def make_library(dest):
    root = os.path.join(dest, "library")
    bmp = make_fixtures.scene_bmp
    files = [
        ("a/s0.bmp", bmp(0)), ("b/s0-copy.bmp", bmp(0)),
        ("a/s1.bmp", bmp(1)), ("b/s1-copy.bmp", bmp(1)), ("keep/s1.bmp", bmp(1)),
        ("similar/s2.bmp", bmp(2)), ("similar/s2-edit.bmp", varied_bmp(2, 24)),
        ("burst/b1.bmp", bmp(3)), ("burst/b2.bmp", varied_bmp(3, 1)),
        ("burst/b3.bmp", varied_bmp(3, 2)),
    ]
    for k, (rel, data) in enumerate(files):
        write(root, rel, data, 60 * k if not rel.startswith("burst/") else 3600 + k)
    write(root, "bad/notes.jpg", b"these are notes, not a photo\n", 0)
    write(root, "bad/cut.jpg", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00", 0)
    write(root, "bad/empty.jpg", b"", 0)
    return root


# A small JPEG whose Exif holds a capture time, the one thing a burst needs the picture to carry.
EXIF_JPEG = os.path.join(SOURCE, "fuzz", "corpus", "exif", "jpeg.jpg")
EXIF_TIME = b"2020:02:02 10:10:10"


def add_burst(root):
    """One picture four times: three frames a second apart (a burst) and one taken later."""
    with open(EXIF_JPEG, "rb") as f:
        data = f.read()
    if data.count(EXIF_TIME) != 1:
        raise RuntimeError(f"{EXIF_JPEG} no longer holds the capture time {EXIF_TIME!r}")
    times = (b"2020:02:02 10:10:10", b"2020:02:02 10:10:11", b"2020:02:02 10:10:12",
             b"2020:02:02 12:00:00")
    for k, taken in enumerate(times):
        write(root, f"series/f{k}.jpg", data.replace(EXIF_TIME, taken), 7200 + k)


# ---- driving the command layer --------------------------------------------------------------

def tool_env(home):
    """The environment of a start of the tool that keeps its folders below `home`."""
    return dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                XDG_STATE_HOME=os.path.join(home, "state"), TZ="UTC", LC_ALL="C")


class Tool:
    """One `quendry-dev cmd` process, asked one directive at a time; as the user `uid` (its
    group the same number) when given."""

    def __init__(self, tool, home, wrap=(), uid=None, options=(), env=None):
        env = dict(tool_env(home), **(env or {}))
        self.env = env
        user = {} if uid is None else {"user": uid, "group": uid, "extra_groups": []}
        self.proc = subprocess.Popen([*wrap, tool, "cmd", "--settings",
                                      os.path.join(home, "settings"), *options],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=env, **user)
        self.events = []

    def send(self, directive):
        self.proc.stdin.write(json.dumps(directive) + "\n")
        self.proc.stdin.flush()

    def read_until(self, accept):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("quendry-dev cmd ended early")
            line = line.rstrip("\n")
            if line.startswith("EVENT "):
                name, _, payload = line[len("EVENT "):].partition(" ")
                self.events.append((name, json.loads(payload)))
            if line.startswith("TIMEOUT ") or line.startswith("BADLINE "):
                raise RuntimeError(line)
            if accept(line):
                return line

    def call(self, cmd, args=None, wait=False, send=True):
        """Runs one command and answers its recorded entry {args, ok|err|bytes}; with send
        False, the answer of an asynchronous call made earlier."""
        args = {} if args is None else args
        if send:
            self.send({"cmd": cmd, "args": args})
        if wait:
            self.send({"wait": "reply", "cmd": cmd, "timeout_ms": TIMEOUT_MS})
        prefixes = tuple(f"{kind} {cmd} " for kind in ("OK", "ERR", "ERRTEXT", "BYTES"))
        line = self.read_until(lambda text: text.startswith(prefixes) or
                               text == f'NOTFOUND "{cmd}"')
        kind, _, rest = line.partition(" ")
        body = rest[len(cmd) + 1:]
        if kind == "OK":
            return {"args": args, "ok": json.loads(body)}
        if kind in ("ERR", "ERRTEXT"):
            return {"args": args, "err": json.loads(body)}
        if kind == "BYTES":
            return {"args": args, "bytes": body}
        raise RuntimeError(f"{cmd} is not a command of this build")

    def wait_event(self, names):
        self.send({"wait": "event", "name": names, "timeout_ms": TIMEOUT_MS})
        self.send({"echo": "event seen"})
        self.read_until(lambda text: text == "ECHO event seen")

    def wait_idle(self):
        self.send({"wait": "idle", "timeout_ms": TIMEOUT_MS})
        self.send({"echo": "idle"})
        self.read_until(lambda text: text == "ECHO idle")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=120)
        self.proc.stdout.close()


class Recorder:
    def __init__(self):
        self.fixtures = {}  # command -> {case: entry}
        self.events = {}  # event name -> {case: payload}

    def put(self, cmd, case, entry):
        self.fixtures.setdefault(cmd, {})[case] = entry
        return entry

    def put_event(self, name, case, payload):
        """The last payload of each case: progress counts of a phase settle at its end."""
        if name in PAGE_EVENTS:
            self.events.setdefault(name, {})[case] = payload


def groups_by_path(tool, count):
    """The group ids by the name of one of their members, from group_detail."""
    found = {}
    for g in range(count):
        detail = tool.call("group_detail", {"groupId": g})["ok"]
        for m in detail["members"]:
            found[os.path.basename(m["path"])] = detail
    return found


def record_real(tool, rec, root, dest):
    r = rec.put
    r("capabilities", "default", tool.call("capabilities"))
    r("app_version", "default", tool.call("app_version"))
    r("verify_trash", "default", tool.call("verify_trash"))
    r("start_scan", "no_library", tool.call("start_scan", {"discardReview": None}))
    r("decision_summary", "no_review", tool.call("decision_summary"))
    r("export_report", "no_review", tool.call("export_report", {"format": "Json"}))
    r("report_accounting", "no_review", tool.call("report_accounting"))

    missing = os.path.join(dest, "missing")
    r("select_library", "missing_root", tool.call("select_library", {"root": missing}))
    r("recovery_report", "missing_root", tool.call("recovery_report"))
    r("start_scan", "missing_root", tool.call("start_scan", {"discardReview": None}))
    a_file = os.path.join(root, "a", "s0.bmp")
    tool.call("select_library", {"root": a_file})
    r("start_scan", "file_root", tool.call("start_scan", {"discardReview": None}))
    # A link to itself: a folder that cannot be read, even by root.
    loop = os.path.join(dest, "loop")
    if not os.path.lexists(loop):
        os.symlink(loop, loop)
    tool.call("select_library", {"root": loop})
    r("start_scan", "unreadable_root", tool.call("start_scan", {"discardReview": None}))

    r("select_library", "default", tool.call("select_library", {"root": root}))
    r("recovery_report", "default", tool.call("recovery_report"))
    r("start_scan", "default", tool.call("start_scan", {"discardReview": None}))
    tool.wait_event(["scan-complete", "scan-failed"])
    r("list_remembered_libraries", "default", tool.call("list_remembered_libraries"))
    r("remembered_list_notice", "default", tool.call("remembered_list_notice"))

    view = r("group_view", "default", tool.call("group_view", {"view": VIEW}))
    count = view["ok"]["visible_groups"]
    r("group_window", "default", tool.call("group_window", {"start": 0, "count": 64}))
    r("decision_summary", "default", tool.call("decision_summary"))
    r("dismissal_summary", "default", tool.call("dismissal_summary"))
    r("folder_rollup", "default", tool.call("folder_rollup"))
    r("removals_view", "empty", tool.call("removals_view",
                                          {"start": 0, "count": 200, "sort": "SizeDesc"}))
    r("list_series", "default", tool.call("list_series"))
    r("set_series_params", "default", tool.call("set_series_params",
                                                {"windowNs": 5_000_000_000, "minSize": 2}))
    r("export_report", "json_unmarked", tool.call("export_report", {"format": "Json"}))
    r("report_accounting", "unmarked", tool.call("report_accounting"))
    r("plan_preview_subset", "nothing_marked", tool.call("plan_preview_subset"))

    groups = groups_by_path(tool, count)
    pair, triple, similar = groups["s0-copy.bmp"], groups["s1-copy.bmp"], groups["s2-edit.bmp"]
    r("group_detail", "default", {"args": {"groupId": pair["group_id"]}, "ok": pair})
    r("group_detail", "not_found", tool.call("group_detail", {"groupId": 999}))

    keep = os.path.join(root, "keep")
    r("add_folder_role", "protected", tool.call("add_folder_role",
                                                {"path": keep, "role": "Protected"}))
    r("add_folder_role", "duplicate", tool.call("add_folder_role",
                                                {"path": keep, "role": "Protected"}))
    added = tool.call("add_folder_role", {"path": os.path.join(root, "a"), "role": "Preferred"})
    r("add_folder_role", "preferred", added)
    role_id = added["ok"]["role_id"]
    r("set_preferred_rank", "default", tool.call("set_preferred_rank",
                                                 {"roleId": role_id, "rank": 1}))
    r("list_folder_roles", "default", tool.call("list_folder_roles"))
    r("remove_folder_role", "default", tool.call("remove_folder_role", {"roleId": role_id}))
    r("remove_folder_role", "not_found", tool.call("remove_folder_role", {"roleId": role_id}))

    item = lambda group, name: next(m["item_id"] for m in group["members"]
                                    if m["path"].endswith(name))
    pid = pair["group_id"]
    r("set_member_mark", "remove", tool.call("set_member_mark", {
        "groupId": pid, "itemId": item(pair, "s0-copy.bmp"), "mark": "remove"}))
    r("set_member_mark", "leave_one", tool.call("set_member_mark", {
        "groupId": pid, "itemId": item(pair, "/a/s0.bmp"), "mark": "remove"}))
    r("set_member_mark", "protected", tool.call("set_member_mark", {
        "groupId": triple["group_id"], "itemId": item(triple, "keep/s1.bmp"), "mark": "remove"}))
    r("decision_summary", "marked", tool.call("decision_summary"))
    r("undo_mark", "default", tool.call("undo_mark"))
    r("redo_mark", "default", tool.call("redo_mark"))
    tool.call("undo_mark")
    r("undo_mark", "empty", tool.call("undo_mark"))
    r("pin_member", "default", tool.call("pin_member", {
        "groupId": pid, "itemId": item(pair, "/a/s0.bmp"), "pinned": True}))
    tool.call("pin_member", {"groupId": pid, "itemId": item(pair, "/a/s0.bmp"), "pinned": False})

    sid = similar["group_id"]
    r("dismiss_group", "default", tool.call("dismiss_group", {"groupId": sid}))
    r("set_member_mark", "dismissed", tool.call("set_member_mark", {
        "groupId": sid, "itemId": item(similar, "s2-edit.bmp"), "mark": "remove"}))
    r("dismissal_summary", "one", tool.call("dismissal_summary"))
    r("undismiss_group", "default", tool.call("undismiss_group", {"groupId": sid}))

    r("apply_bulk_rule", "dry_run", tool.call("apply_bulk_rule",
                                              {"rule": dict(RULE, dry_run=True)}))
    r("apply_bulk_rule", "applied", tool.call("apply_bulk_rule",
                                              {"rule": dict(RULE, dry_run=False)}))
    r("clear_rule_marks", "default", tool.call("clear_rule_marks"))
    tool.call("apply_bulk_rule", {"rule": dict(RULE, dry_run=False)})
    r("removals_view", "default", tool.call("removals_view",
                                            {"start": 0, "count": 200, "sort": "SizeDesc"}))
    r("plan_preview_subset", "not_promoted", tool.call("plan_preview_subset"))
    r("report_accounting", "not_promoted", tool.call("report_accounting"))

    r("promote_group", "default", tool.call("promote_group", {"groupId": pid}, wait=True))
    r("promote_all", "default", tool.call("promote_all", wait=True))
    # A second press: every group that looks identical was checked by the first.
    r("promote_all", "checked_already", tool.call("promote_all", wait=True))
    r("group_window", "promoted", tool.call("group_window", {"start": 0, "count": 64}))
    r("decision_summary", "promoted", tool.call("decision_summary"))
    # Over the marks of the rule above, a rule for the verified groups only: the groups not verified
    # are outside its scope, and the first rule's marks there would stay. A dry run changes nothing.
    r("apply_bulk_rule", "dry_run_verified_only", tool.call("apply_bulk_rule", {
        "rule": {"keep": ["Largest"], "scope": "VerifiedOnly", "dry_run": True}}))
    r("plan_preview", "default", tool.call("plan_preview"))
    preview = r("plan_preview_subset", "default", tool.call("plan_preview_subset"))
    r("export_report", "json", tool.call("export_report", {"format": "Json"}))
    r("report_accounting", "promoted", tool.call("report_accounting"))
    r("export_report", "csv", tool.call("export_report", {"format": "Csv"}))
    digest = preview["ok"]["digest"]
    r("confirm_plan", "stale_digest", tool.call("confirm_plan", {"planDigest": "0" * 64}))
    r("confirm_plan", "default", tool.call("confirm_plan", {"planDigest": digest}))
    place = os.path.join(dest, "place")
    os.makedirs(place)
    r("copy_plan_to_folder", "default", tool.call(
        "copy_plan_to_folder", {"planDigest": digest, "destination": place}, wait=True))
    r("execute_plan", "default", tool.call("execute_plan", {"planDigest": digest}, wait=True))
    r("execute_plan", "spent", tool.call("execute_plan", {"planDigest": digest}, wait=True))
    r("recovery_report", "after_run", tool.call("recovery_report"))
    r("decision_summary", "after_run", tool.call("decision_summary"))
    for name, payload in tool.events:
        # The scan phase's progress is paced by the clock (a fast scan may send none); the
        # compare phase's comes once, at its end. The demo's ticks are all sent.
        if name == "scan-progress" and payload.get("phase") != "compare":
            continue
        # The warm-up runs on after the scan; it is recorded where it is awaited.
        if name == "thumbs-warmed":
            continue
        rec.put_event(name, "real" if name != "scan-progress" else "compare", payload)


def record_session(tool, rec, root, dest):
    """What a page loaded again reads (session_state) at each stage, and the answers of
    asynchronous calls it takes again (call_outcome): before any library, while a scan is held
    before its walk, with the review open, with a confirmed plan and a copy whose answer no page
    took, while a run is held before its first photo, and once it ended. The tool runs with
    --hold-long-work; the hold is let go and taken again as each stage needs."""
    r = rec.put

    def held_long_work(directive):
        tool.send({directive: "long-work"})
        tool.read_until(lambda text: text in ("RELEASED", "HOLDING"))

    def wait_held():
        tool.send({"wait": "long-work", "timeout_ms": TIMEOUT_MS})
        tool.send({"echo": "held"})
        tool.read_until(lambda text: text == "ECHO held")

    r("session_state", "fresh", tool.call("session_state"))
    tool.call("select_library", {"root": root})
    tool.call("start_scan", {"discardReview": None})
    # The held scan's progress emitter tells its first count: nothing found yet.
    tool.wait_event(["scan-progress"])
    r("session_state", "scanning", tool.call("session_state"))
    held_long_work("release")
    tool.wait_event(["scan-complete", "scan-failed"])
    r("session_state", "review", tool.call("session_state"))

    tool.call("promote_all", wait=True)
    tool.call("apply_bulk_rule", {"rule": dict(RULE, dry_run=False)})
    digest = tool.call("plan_preview_subset")["ok"]["digest"]
    tool.call("confirm_plan", {"planDigest": digest})
    place = os.path.join(dest, "copies")
    os.makedirs(place)
    copy = tool.call("copy_plan_to_folder", {"planDigest": digest, "destination": place},
                     wait=True)
    copied = r("session_state", "copied", tool.call("session_state"))
    copy_call = next(c["call_id"] for c in copied["ok"]["calls"]
                     if c["command"] == "copy_plan_to_folder")
    taken = tool.call("call_outcome", {"callId": copy_call}, wait=True)
    if taken.get("ok") != copy.get("ok"):
        raise RuntimeError("call_outcome answered otherwise than the copy did: " + json.dumps(taken))
    r("call_outcome", "copy", taken)
    r("drop_outcome", "default", tool.call("drop_outcome", {"callId": copy_call}))
    r("call_outcome", "not_kept", tool.call("call_outcome", {"callId": copy_call}, wait=True))

    held_long_work("hold")
    tool.send({"cmd": "execute_plan", "args": {"planDigest": digest}})
    wait_held()
    executing = r("session_state", "executing", tool.call("session_state"))
    run_call = next(c["call_id"] for c in executing["ok"]["calls"] if c["command"] == "execute_plan")
    tool.send({"cmd": "call_outcome", "args": {"callId": run_call}})
    held_long_work("release")
    run = tool.call("execute_plan", wait=True, send=False)
    taken = tool.call("call_outcome", {"callId": run_call}, wait=True, send=False)
    if taken.get("ok") != run.get("ok"):
        raise RuntimeError("call_outcome answered otherwise than the run did: " + json.dumps(taken))
    r("call_outcome", "execute_plan", taken)
    r("session_state", "executed", tool.call("session_state"))


def record_demo(tool, rec):
    r = rec.put
    r("select_library", "demo", tool.call("select_library", {"root": "mock://Photos"}))
    r("start_scan", "demo", tool.call("start_scan", {"discardReview": None}))
    tool.wait_event(["scan-complete", "scan-failed"])
    r("cancel_scan", "no_scan", tool.call("cancel_scan"))
    r("decision_summary", "demo", tool.call("decision_summary"))
    r("group_view", "demo", tool.call("group_view", {"view": VIEW}))
    r("group_window", "demo", tool.call("group_window", {"start": 0, "count": 8}))
    r("group_detail", "demo", tool.call("group_detail", {"groupId": 0}))
    r("list_series", "demo", tool.call("list_series"))
    r("export_report", "demo_json", tool.call("export_report", {"format": "Json"}))
    r("report_accounting", "demo", tool.call("report_accounting"))
    r("plan_preview_subset", "demo", tool.call("plan_preview_subset"))
    r("promote_group", "demo", tool.call("promote_group", {"groupId": 0}, wait=True))
    for name, payload in tool.events:
        if name == "thumbs-warmed":
            continue
        rec.put_event(name, "demo" if name != "scan-progress" else "demo_" + payload.get("phase", ""),
                      payload)


def record_refusals(tool, rec, root, dest):
    """Refusals and events the main walk through does not meet, on a library of their own."""
    r = rec.put
    tool.call("select_library", {"root": root})
    tool.call("start_scan", {"discardReview": None})
    tool.wait_event(["scan-complete", "scan-failed"])
    # Every thumbnail warmed: the warm-up's last count.
    tool.wait_idle()
    for name, payload in tool.events:
        if name == "thumbs-warmed":
            rec.put_event(name, "real", payload)

    count = tool.call("group_view", {"view": VIEW})["ok"]["visible_groups"]
    groups = groups_by_path(tool, count)
    pair, triple, similar = groups["s0-copy.bmp"], groups["s1-copy.bmp"], groups["s2-edit.bmp"]
    item = lambda group, name: next(m["item_id"] for m in group["members"]
                                    if m["path"].endswith(name))
    pid, tid = pair["group_id"], triple["group_id"]
    r("set_member_mark", "unknown_mark", tool.call("set_member_mark", {
        "groupId": pid, "itemId": item(pair, "s0-copy.bmp"), "mark": "maybe"}))
    r("set_member_mark", "item_not_found", tool.call("set_member_mark", {
        "groupId": pid, "itemId": 999999, "mark": "remove"}))
    tool.call("pin_member", {"groupId": pid, "itemId": item(pair, "/a/s0.bmp"), "pinned": True})
    r("set_member_mark", "pinned", tool.call("set_member_mark", {
        "groupId": pid, "itemId": item(pair, "/a/s0.bmp"), "mark": "remove"}))
    r("add_folder_role", "outside_library", tool.call("add_folder_role", {
        "path": dest, "role": "Protected"}))
    r("add_folder_role", "not_a_directory", tool.call("add_folder_role", {
        "path": os.path.join(root, "a", "s0.bmp"), "role": "Protected"}))
    r("promote_group", "not_promotable", tool.call("promote_group", {
        "groupId": similar["group_id"]}, wait=True))
    r("set_series_collapsed", "not_found", tool.call("set_series_collapsed", {
        "seriesKey": "no-such-series", "collapsed": True}))
    r("set_series_lead", "not_found", tool.call("set_series_lead", {
        "seriesKey": "no-such-series", "itemId": item(pair, "/a/s0.bmp")}))
    # The burst's last frame may not go when the other two are marked: one frame of it stays.
    burst = tool.call("list_series")["ok"]["series"][0]
    frames = [m["item_id"] for m in burst["members"]]
    for frame in frames[:-1]:
        tool.call("set_member_mark", {"groupId": burst["group_id"], "itemId": frame,
                                      "mark": "remove"})
    r("set_member_mark", "series_leave_one", tool.call("set_member_mark", {
        "groupId": burst["group_id"], "itemId": frames[-1], "mark": "remove"}))
    # A protected folder clears a removal mark without touching the history: its undo is stale.
    tool.call("set_member_mark", {"groupId": tid, "itemId": item(triple, "b/s1-copy.bmp"),
                                  "mark": "remove"})
    tool.call("add_folder_role", {"path": os.path.join(root, "b"), "role": "Protected"})
    r("undo_mark", "stale", tool.call("undo_mark"))


def record_rule_over_pre_marks(tool, rec, root):
    """A rule applied over the automatic pre-marks of "Verify all identical", then its marks
    cleared: what each reply says of the pre-marks the rule took and the clearing left unmarked."""
    r = rec.put
    tool.call("select_library", {"root": root})
    tool.call("start_scan", {"discardReview": None})
    tool.wait_event(["scan-complete", "scan-failed"])
    tool.call("group_view", {"view": VIEW})
    r("promote_all", "pre_marks", tool.call("promote_all", wait=True))
    r("decision_summary", "pre_marked", tool.call("decision_summary"))
    # Every marked group verified: nothing is left out of the plan.
    r("plan_preview_subset", "all_included", tool.call("plan_preview_subset"))
    rule = {"keep": ["Largest"], "scope": "All"}
    r("apply_bulk_rule", "dry_run_over_pre_marks", tool.call("apply_bulk_rule",
                                                             {"rule": dict(rule, dry_run=True)}))
    r("apply_bulk_rule", "applied_over_pre_marks", tool.call("apply_bulk_rule",
                                                             {"rule": dict(rule, dry_run=False)}))
    r("decision_summary", "rule_over_pre_marks", tool.call("decision_summary"))
    # The rule's removals are the person's decisions, as hand marks are: written "human".
    r("plan_preview_subset", "rule_marks", tool.call("plan_preview_subset"))
    r("export_report", "csv_rule_marks", tool.call("export_report", {"format": "Csv"}))
    r("clear_rule_marks", "pre_marks_taken", tool.call("clear_rule_marks"))
    r("decision_summary", "pre_marks_cleared", tool.call("decision_summary"))


def file_id(tool_path, path):
    """The stable file id of the file at `path` as the program makes it."""
    out = subprocess.run([tool_path, "file-id", path], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)["file_id"]


# The developer tool, set by main.
TOOL_PATH = ""


def record_failing_scan(tool, rec, root, settings):
    """A scan that starts and then fails: its fingerprint cache's name is taken by a folder."""
    cache = hashlib.sha256(file_id(TOOL_PATH, root).encode()).hexdigest()[:32] + ".db"
    os.makedirs(os.path.join(settings, "caches", cache))
    tool.call("select_library", {"root": root})
    if "ok" not in tool.call("start_scan", {"discardReview": None}):
        raise RuntimeError("the scan with a blocked cache did not start")
    tool.wait_event(["scan-complete", "scan-failed"])
    tool.wait_idle()
    for name, payload in tool.events:
        if name == "scan-failed":
            rec.put_event(name, "real", payload)


NOBODY = 65534


def record_unreadable_folders(tool_path, rec, root, home):
    """A library holding a pair of duplicates in a folder its user may not read, and more such
    folders than the scan names: the scan completes without them, counts them all and names the
    first. Root reads any folder, so as root the tool runs as the user nobody, who owns its home."""
    for name in ("s4.bmp", "s4-copy.bmp"):
        write(root, os.path.join("locked", name), make_fixtures.scene_bmp(4), 0)
    locked = [os.path.join(root, "locked")]
    for k in range(21):
        locked.append(os.path.join(root, f"locked-{k:02}"))
        os.makedirs(locked[-1])
    uid = NOBODY if os.geteuid() == 0 else None
    os.makedirs(home)
    if uid is not None:
        os.chown(home, uid, uid)
    for folder in locked:
        os.chmod(folder, 0)
    try:
        with session(tool_path, home, uid=uid) as tool:
            tool.call("select_library", {"root": root})
            if "ok" not in tool.call("start_scan", {"discardReview": None}):
                raise RuntimeError("the scan of a library with a locked folder did not start")
            tool.wait_event(["scan-complete", "scan-failed"])
            tool.wait_idle()
            for name, payload in tool.events:
                if name == "scan-complete":
                    rec.put_event(name, "unreadable_folders", payload)
                if name == "scan-failed":
                    raise RuntimeError(f"the scan of a library with a locked folder failed: {payload}")
            record_unreadable_member(tool, rec, root)
    finally:
        for folder in locked:
            os.chmod(folder, 0o755)


def record_unreadable_member(tool, rec, root):
    """A photo of a group that looks identical, scanned and then locked from its user: the press
    that checks it cannot read it; once its permissions are mended, a second press says so. Then
    every group that looks identical is dismissed, and a press finds none to check."""
    r = rec.put
    locked = os.path.join(root, "a", "s0.bmp")
    os.chmod(locked, 0)
    try:
        r("promote_all", "unreadable", tool.call("promote_all", wait=True))
    finally:
        os.chmod(locked, 0o644)
    r("promote_all", "unreadable_checked", tool.call("promote_all", wait=True))
    count = tool.call("group_view", {"view": VIEW})["ok"]["visible_groups"]
    for g in range(count):
        detail = tool.call("group_detail", {"groupId": g})["ok"]
        if detail["perceptual_tier"] == "LooksIdentical":
            tool.call("dismiss_group", {"groupId": g})
    r("promote_all", "all_dismissed", tool.call("promote_all", wait=True))


def reviewed(path):
    st = os.lstat(path)
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    return {"path": path, "file_id": file_id(TOOL_PATH, path), "content_hash": digest,
            "size_bytes": st.st_size, "mtime_ns": st.st_mtime_ns, "decided_by_human": True}


def killed(tool_path, env, args, stdin):
    """Runs a developer-tool command that must die at its crash point."""
    run = subprocess.run([tool_path, *args], input=json.dumps(stdin), text=True,
                         capture_output=True, env=env)
    if run.returncode == 0:
        raise RuntimeError(f"{args[0]} was not killed: " + run.stdout + run.stderr)


@contextlib.contextmanager
def lease_held(tool_path, tool, root):
    """Another process holding the library's run lease for the length of the block."""
    holder = subprocess.Popen([tool_path, "lease-hold", root], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, env=tool.env)
    try:
        said = json.loads(holder.stdout.readline() or "{}")
        if not said.get("held"):
            raise RuntimeError("lease-hold did not take the lease: " + json.dumps(said))
        yield
    finally:
        holder.stdin.close()
        holder.wait(timeout=120)
        holder.stdout.close()


def record_recovery(tool_path, tool, rec, root):
    """Runs killed where the disk can no longer tell: one whose photo has another file at its name
    since, one whose first photo reached the trash and whose second was in flight when the trash
    was emptied, one whose photo was left only under its safety link when the trash was emptied and
    another file took its name, one killed after its last item with its photo still in the trash,
    and a copy cut off. Then the person's word, file by file, and on the library once its folder is
    gone."""
    def plan(run_id, survivor, removals):
        return {"run_id": run_id, "groups": [{
            "group_id": "g1", "tier": "verified", "survivor": reviewed(os.path.join(root, survivor)),
            "survivor_reason": "oldest",
            "removals": [reviewed(os.path.join(root, r)) for r in removals]}]}

    replaced = os.path.join(root, "b", "s0-copy.bmp")
    killed(tool_path, tool.env, ["run-plan", root, "--crash-at", "after_trashing_state"],
           plan("run-crash", "a/s0.bmp", ["b/s0-copy.bmp"]))
    # Written beside the photo and moved over it, so that the new file never takes the photo's
    # inode number: it is another file, whatever else runs meanwhile.
    with open(replaced + ".new", "wb") as f:
        f.write(b"new")
    os.replace(replaced + ".new", replaced)
    killed(tool_path, tool.env,
           ["run-plan", root, "--crash-at", "after_os_trash_before_record:2"],
           plan("run-emptied", "a/s1.bmp", ["b/s1-copy.bmp", "keep/s1.bmp"]))
    killed(tool_path, tool.env, ["run-plan", root, "--crash-at", "before_safety_link_removed"],
           plan("run-link", "burst/b1.bmp", ["burst/b3.bmp"]))
    # Made while the photo still has its inode (in the trash and under its safety link).
    taken = os.path.join(root, "burst", "b3.bmp")
    with open(taken + ".new", "wb") as f:
        f.write(b"new")
    trash = os.path.join(tool.env["XDG_DATA_HOME"], "Trash")
    for part in ("files", "info"):
        for name in os.listdir(os.path.join(trash, part)):
            os.remove(os.path.join(trash, part, name))
    os.replace(taken + ".new", taken)
    killed(tool_path, tool.env, ["run-plan", root, "--crash-at", "before_run_end_recorded"],
           plan("run-last", "burst/b1.bmp", ["burst/b2.bmp"]))
    copies = os.path.join(os.path.dirname(root), "copies")
    os.makedirs(copies, exist_ok=True)
    killed(tool_path, tool.env, ["copy-plan", root, copies,
                             "--crash-at", "after_copy_destination_created"],
           [reviewed(os.path.join(root, "similar", "s2.bmp"))])

    tool.call("select_library", {"root": root})
    report = rec.put("recovery_report", "interrupted", tool.call("recovery_report"))
    # The report is kept for a page loaded again: the journal names those runs to no other report.
    rec.put("session_state", "recovery_kept", tool.call("session_state"))
    rec.put("start_scan", "recovery_required", tool.call("start_scan", {"discardReview": None}))
    unresolved = [f["path"] for f in report["ok"]["unresolved"]]
    if len(unresolved) != 2:
        raise RuntimeError("expected two unresolved files: " + json.dumps(report))
    # Refused while another process holds the library's run lease: nothing is recorded.
    with lease_held(tool_path, tool, root):
        rec.put("recovery_report", "lease_held", tool.call("recovery_report"))
        rec.put("resolve_unresolved", "lease_held",
                tool.call("resolve_unresolved", {"paths": unresolved[:1]}))
    rec.put("resolve_unresolved", "one", tool.call("resolve_unresolved", {"paths": unresolved[:1]}))
    rec.put("session_state", "recovery_resolved_one", tool.call("session_state"))
    rec.put("recovery_report", "one_left", tool.call("recovery_report"))
    rec.put("resolve_unresolved", "all", tool.call("resolve_unresolved", {"paths": unresolved}))
    rec.put("recovery_report", "copies_only", tool.call("recovery_report"))
    # The library's folder is gone (its card pulled) while its report is open.
    os.rename(root, root + "-away")
    try:
        rec.put("resolve_unresolved", "library_missing",
                tool.call("resolve_unresolved", {"paths": unresolved[:1]}))
    finally:
        os.rename(root + "-away", root)
    # The person dismisses the notice of the five reports answered: none is kept any longer.
    rec.put("acknowledge_recovery", "default",
            tool.call("acknowledge_recovery", {"answered": 5}))
    acknowledged = rec.put("session_state", "recovery_acknowledged", tool.call("session_state"))
    if acknowledged["ok"]["recovery"] != {"answered": 5, "reports": []}:
        raise RuntimeError("the acknowledged reports are still kept: " + json.dumps(acknowledged))


def record_stopped_after_last_item(tool_path, tool, rec, root):
    """A run killed after its last item (both photos in the trash, the run's result never shown),
    then the trash emptied: the report names the run, and no photo as in the trash. The library is
    then scanned: the session keeps the report beside the review."""
    run = {"run_id": "run-last", "groups": [{
        "group_id": "g1", "tier": "verified", "survivor": reviewed(os.path.join(root, "a/s1.bmp")),
        "survivor_reason": "oldest",
        "removals": [reviewed(os.path.join(root, r)) for r in ("b/s1-copy.bmp", "keep/s1.bmp")]}]}
    killed(tool_path, tool.env, ["run-plan", root, "--crash-at", "before_run_end_recorded"], run)
    trash = os.path.join(tool.env["XDG_DATA_HOME"], "Trash")
    for part in ("files", "info"):
        for name in os.listdir(os.path.join(trash, part)):
            os.remove(os.path.join(trash, part, name))
    tool.call("select_library", {"root": root})
    rec.put("recovery_report", "stopped_emptied", tool.call("recovery_report"))
    # The scan goes on, and the page that shows its review is loaded again: the report is kept.
    # The scan is held before its walk until its first progress is out (a fast scan may send
    # none), so that its events are the same on every recording.
    tool.call("start_scan", {"discardReview": None})
    tool.wait_event(["scan-progress"])
    tool.send({"release": "long-work"})
    tool.read_until(lambda text: text == "RELEASED")
    tool.wait_event(["scan-complete", "scan-failed"])
    rec.put("session_state", "review_recovery_kept", tool.call("session_state"))


def touch(path):
    """The photo's modification time a second later, as an editor that saved it would leave it."""
    st = os.stat(path)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000_000))


def record_changed_files(tool, rec, root):
    """Runs that meet photos changed since the review: every removal touched after its plan was
    confirmed (nothing moves), then, in a plan built again, one of them (the others move)."""
    tool.call("select_library", {"root": root})
    tool.call("start_scan", {"discardReview": None})
    tool.wait_event(["scan-complete", "scan-failed"])
    tool.call("promote_all", wait=True)
    tool.call("apply_bulk_rule", {"rule": dict(RULE, dry_run=False)})

    def confirmed_plan():
        preview = tool.call("plan_preview_subset")["ok"]
        tool.call("confirm_plan", {"planDigest": preview["digest"]})
        return preview, [r["path"] for g in preview["groups"] for r in g["removals"]]

    preview, removals = confirmed_plan()
    if len(removals) < 2:
        raise RuntimeError("expected a plan of two removals or more: " + json.dumps(preview))
    for path in removals:
        touch(path)
    rec.put("execute_plan", "files_changed",
            tool.call("execute_plan", {"planDigest": preview["digest"]}, wait=True))
    preview, removals = confirmed_plan()
    touch(removals[0])
    rec.put("execute_plan", "one_file_changed",
            tool.call("execute_plan", {"planDigest": preview["digest"]}, wait=True))


def record_moved_away(tool, rec, root, elsewhere):
    """A run whose confirmed plan names a photo moved to another folder by hand after the plan was
    built: the execution is refused, and nothing moves."""
    tool.call("select_library", {"root": root})
    tool.call("start_scan", {"discardReview": None})
    tool.wait_event(["scan-complete", "scan-failed"])
    tool.call("promote_all", wait=True)
    tool.call("apply_bulk_rule", {"rule": dict(RULE, dry_run=False)})
    preview = tool.call("plan_preview_subset")["ok"]
    tool.call("confirm_plan", {"planDigest": preview["digest"]})
    moved = preview["groups"][0]["removals"][0]["path"]
    os.makedirs(elsewhere)
    os.rename(moved, os.path.join(elsewhere, os.path.basename(moved)))
    refused = tool.call("execute_plan", {"planDigest": preview["digest"]}, wait=True)
    if refused.get("err", {}).get("kind") != "PlanRefused":
        raise RuntimeError("the run of a plan whose photo moved away was not refused: "
                           + json.dumps(refused))
    rec.put("execute_plan", "moved_away", refused)


def record_dismissed_after_verifying(tool, rec, root):
    """Groups dismissed after "Verify all identical", then a rescan of the unchanged library: the
    new review builds them unverified, so their records do not dismiss them again. What the scan
    and the summary then say of them as the person verifies, dismisses them again and undismisses
    one. Beside them a group dismissed before verifying (it comes back dismissed) and one whose
    photo was edited since (its record is stale); a second rescan, after another photo was
    edited, leaves two stale records, and the group still back is marked before verifying, then
    undismissed."""
    r = rec.put

    def scan(case):
        seen = len(tool.events)
        tool.call("start_scan", {"discardReview": True})
        tool.wait_event(["scan-complete", "scan-failed"])
        name, payload = [e for e in tool.events[seen:] if e[0] in ("scan-complete",
                                                                   "scan-failed")][-1]
        if name != "scan-complete":
            raise RuntimeError("the rescan failed: " + json.dumps(payload))
        rec.put_event(name, case, payload)
        count = tool.call("group_view", {"view": VIEW})["ok"]["visible_groups"]
        return {path: g["group_id"] for path, g in groups_by_path(tool, count).items()}

    tool.call("select_library", {"root": root})
    tool.call("start_scan", {"discardReview": None})
    tool.wait_event(["scan-complete", "scan-failed"])
    count = tool.call("group_view", {"view": VIEW})["ok"]["visible_groups"]
    groups = {path: g["group_id"] for path, g in groups_by_path(tool, count).items()}
    for name in ("s2-edit.bmp", "b1.bmp"):
        tool.call("dismiss_group", {"groupId": groups[name]})
    tool.call("promote_all", wait=True)
    # A verified group as the inspector shows it, then marked "Not a duplicate".
    verified = {"groupId": groups["s0-copy.bmp"]}
    r("group_detail", "verified", tool.call("group_detail", verified))
    r("dismiss_group", "verified", tool.call("dismiss_group", verified))
    tool.call("dismiss_group", {"groupId": groups["s1-copy.bmp"]})
    touch(os.path.join(root, "similar", "s2-edit.bmp"))

    groups = scan("dismissed_after_verifying")
    r("dismissal_summary", "back", tool.call("dismissal_summary"))
    tool.call("promote_all", wait=True)
    r("dismissal_summary", "back_verified", tool.call("dismissal_summary"))
    tool.call("dismiss_group", {"groupId": groups["s0-copy.bmp"]})
    r("dismissal_summary", "one_back", tool.call("dismissal_summary"))
    tool.call("dismiss_group", {"groupId": groups["s1-copy.bmp"]})
    r("dismissal_summary", "none_back", tool.call("dismissal_summary"))
    tool.call("undismiss_group", {"groupId": groups["s0-copy.bmp"]})
    r("dismissal_summary", "undismissed_after_verifying", tool.call("dismissal_summary"))

    touch(os.path.join(root, "burst", "b1.bmp"))
    groups = scan("two_stale")
    r("dismissal_summary", "two_stale", tool.call("dismissal_summary"))
    # The note's advice followed for the group that is back (marked before verifying it), then
    # the group brought back on purpose: its records made after verifying go with it.
    tool.call("dismiss_group", {"groupId": groups["s1-copy.bmp"]})
    r("dismissal_summary", "marked_before_verifying", tool.call("dismissal_summary"))
    tool.call("undismiss_group", {"groupId": groups["s1-copy.bmp"]})
    r("dismissal_summary", "brought_back", tool.call("dismissal_summary"))


def record_damaged_remembered(tool_path, rec, home):
    """A remembered-libraries file cut short before the program starts: the list is empty, and
    the picker's word on it names where the old file was kept, once."""
    settings = os.path.join(home, "settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "remembered-libraries.json"), "w", encoding="utf-8") as f:
        f.write('[\n  {\n    "root": "/home/user/Pictures/hol')
    with session(tool_path, home) as tool:
        rec.put("list_remembered_libraries", "damaged", tool.call("list_remembered_libraries"))
        rec.put("remembered_list_notice", "damaged",
                tool.call("remembered_list_notice"))
        rec.put("remembered_list_notice", "told_once",
                tool.call("remembered_list_notice"))


def record_trash_check_failure(tool, rec, settings):
    """The trash check cannot make its folder: a file holds the folder's name."""
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "trash-check"), "wb") as f:
        f.write(b"not a folder\n")
    rec.put("verify_trash", "no_folder", tool.call("verify_trash"))


# Volumes of their own, mounted for one `quendry-dev cmd` process in a mount namespace of its
# own (which needs root): two small ext4 disks, one mounted read-only with its trash folder already
# made, one whose trash folder's name is taken by a file; and a tmpfs, whose name lasts no longer
# than its mount. Arguments: the three mount points, then the command.
VOLUMES_SCRIPT = r"""
ro=$1 notrash=$2 memoryless=$3; shift 3
uid=$(id -u)
disk() { truncate -s 8M "$1.img" && mkfs.ext4 -q -F -m 0 "$1.img" && mount -o loop "$1.img" "$1"; }
disk "$ro" &&
mkdir -p "$ro/photos" "$ro/.Trash-$uid/files" "$ro/.Trash-$uid/info" &&
chmod 700 "$ro/.Trash-$uid" &&
mount -o remount,ro "$ro" &&
disk "$notrash" &&
mkdir -p "$notrash/photos" && echo "not a folder" > "$notrash/.Trash-$uid" &&
mount -t tmpfs -o size=1m,mode=0755 quendry-fixture "$memoryless" &&
mkdir -p "$memoryless/photos" &&
exec "$@"
"""
VOLUME_CASES = ("read_only", "no_usable_trash", "not_remembered")
# A tmpfs of its own, as above, for a tool that answers as on a kernel before 6.8 (Debian 12's),
# which gives a freed mount id to the next mount. Arguments: the mount point, then the command.
MEMORYLESS_SCRIPT = r"""
memoryless=$1; shift
mount -t tmpfs -o size=1m,mode=0755 quendry-fixture "$memoryless" &&
mkdir -p "$memoryless/photos" &&
exec "$@"
"""
OLDER_KERNEL = {"QUENDRY_DEV_MOUNT_IDS": "reused"}


def why_no_mounts():
    """Why volumes cannot be mounted for the tool here, or None when they can."""
    if os.geteuid() != 0:
        return "recording them needs root, to mount a tmpfs and remount it read-only"
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return "unshare --mount is refused here: " + probe.stderr.strip()
    return None


def keep_committed(rec, out_dir, cases, why_not):
    """Where volumes cannot be mounted, the committed (command, case) pairs are kept as they are,
    and that is said."""
    committed = {}
    for cmd, case in cases:
        if cmd not in committed:
            path = os.path.join(out_dir, f"{cmd}.json")
            committed[cmd] = {}
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    committed[cmd] = json.load(f)
        if case in committed[cmd]:
            rec.put(cmd, case, committed[cmd][case])
    print(f"page fixtures: {', '.join(f'{c} {k}' for c, k in cases)} kept as committed "
          f"({why_not})", file=sys.stderr)


def volumes_wrap(temp):
    """The command prefix that runs the tool with the volumes mounted, or why it cannot."""
    why_not = why_no_mounts()
    if why_not is not None:
        return None, why_not
    volumes = tuple(os.path.join(temp, name) for name in ("readonly", "notrash", "memoryless"))
    for volume in volumes:
        os.makedirs(volume)
    return (["unshare", "--mount", "--propagation", "private", "sh", "-c", VOLUMES_SCRIPT, "sh",
             *volumes], volumes), None


def record_volumes(tool_path, rec, temp, out_dir):
    """select_library on a read-only volume, on one without a usable trash, and on one whose name
    does not last across mounts, there also as a kernel before 6.8 answers it. Where volumes
    cannot be mounted, the committed cases are kept as they are, and that is said."""
    made, why_not = volumes_wrap(temp)
    if made is None:
        cases = [*VOLUME_CASES, "not_remembered_older_kernel"]
        keep_committed(rec, out_dir, [("select_library", case) for case in cases], why_not)
        return
    wrap, volumes = made
    with session(tool_path, os.path.join(temp, "home-volumes"), wrap) as tool:
        for case, vol in zip(VOLUME_CASES, volumes):
            rec.put("select_library", case,
                    tool.call("select_library", {"root": os.path.join(vol, "photos")}))
    memoryless = os.path.join(temp, "older-kernel")
    os.makedirs(memoryless)
    wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", MEMORYLESS_SCRIPT, "sh",
            memoryless]
    with session(tool_path, os.path.join(temp, "home-older-kernel"), wrap,
                 env=OLDER_KERNEL) as tool:
        rec.put("select_library", "not_remembered_older_kernel",
                tool.call("select_library", {"root": os.path.join(memoryless, "photos")}))


# Full disks, each a small tmpfs mounted for one `quendry-dev cmd` process in a mount namespace of
# its own: the settings folder's dismissals folder, filled before the tool starts, and the private
# folder (the journal), which the tool fills once the run's first photo reached the trash
# (--fill-after-trash). Arguments: the two mount points, then the command.
FULL_DISKS_SCRIPT = r"""
dismissals=$1 state=$2; shift 2
mkdir -p "$dismissals" "$state" &&
mount -t tmpfs -o size=256k,mode=0700 quendry-fixture "$dismissals" &&
{ dd if=/dev/zero of="$dismissals/.filler" bs=4096 2>/dev/null; true; } &&
mount -t tmpfs -o size=2m,mode=0755 quendry-fixture "$state" &&
exec "$@"
"""
FULL_DISK_CASES = (("dismiss_group", "not_saved"), ("undismiss_group", "not_saved"),
                   ("dismissal_summary", "not_saved"), ("dismissal_summary", "not_saved_undone"),
                   ("execute_plan", "journal_full"), ("recovery_report", "journal_full"),
                   ("recovery_report", "room_again"))


def record_full_disks(tool_path, rec, root, home, out_dir):
    """A dismissal and an undismissal whose save finds the settings disk full, and a run whose
    journal's disk fills once its first photo reached the trash, with the recovery report the page
    then asks for, refused while the disk is full and had once it has room again. Where volumes
    cannot be mounted, the committed cases are kept."""
    why_not = why_no_mounts()
    if why_not is not None:
        keep_committed(rec, out_dir, FULL_DISK_CASES, why_not)
        return
    dismissals = os.path.join(home, "settings", "dismissals")
    state = os.path.join(home, "state")
    wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", FULL_DISKS_SCRIPT, "sh",
            dismissals, state]
    with session(tool_path, home, wrap, options=["--fill-after-trash", state]) as tool:
        tool.call("select_library", {"root": root})
        tool.call("start_scan", {"discardReview": None})
        tool.wait_event(["scan-complete", "scan-failed"])
        count = tool.call("group_view", {"view": VIEW})["ok"]["visible_groups"]
        sid = groups_by_path(tool, count)["s2-edit.bmp"]["group_id"]
        rec.put("dismiss_group", "not_saved", tool.call("dismiss_group", {"groupId": sid}))
        rec.put("dismissal_summary", "not_saved", tool.call("dismissal_summary"))
        # Undismissed again, as the file has it: its save fails too, but nothing is left unsaved.
        rec.put("undismiss_group", "not_saved", tool.call("undismiss_group", {"groupId": sid}))
        rec.put("dismissal_summary", "not_saved_undone", tool.call("dismissal_summary"))
        tool.call("promote_all", wait=True)
        tool.call("apply_bulk_rule", {"rule": dict(RULE, dry_run=False)})
        digest = tool.call("plan_preview_subset")["ok"]["digest"]
        tool.call("confirm_plan", {"planDigest": digest})
        rec.put("execute_plan", "journal_full",
                tool.call("execute_plan", {"planDigest": digest}, wait=True))
        rec.put("recovery_report", "journal_full", tool.call("recovery_report"))
        # The person makes room on the disk, and the report is had.
        tool.send({"unlink": os.path.join(state, ".filler")})
        tool.read_until(lambda text: text.startswith("UNLINKED "))
        rec.put("recovery_report", "room_again", tool.call("recovery_report"))


# The disk that holds the library and its trash, full before the tool starts: the library is copied
# onto a small ext4 disk mounted as the tool's data folder (the home trash is then on the library's
# disk), the trash's folders are made, and the rest is filled. Arguments: the data folder's mount
# point, the library to copy onto it, then the command.
TRASH_FULL_SCRIPT = r"""
data=$1 library=$2; shift 2
mkdir -p "$data" &&
truncate -s 2M "$data.img" && mkfs.ext4 -q -F -m 0 "$data.img" &&
mount -o loop "$data.img" "$data" && chmod 755 "$data" &&
mkdir -p "$data/Trash/files" "$data/Trash/info" && chmod 700 "$data/Trash" &&
cp -a "$library" "$data/library" &&
{ dd if=/dev/zero of="$data/.filler" bs=4096 2>/dev/null; true; } &&
{ dd if=/dev/zero of="$data/.filler-tail" bs=1024 2>/dev/null; true; } &&
exec "$@"
"""
TRASH_FULL_CASES = (("execute_plan", "trash_full"),)


def record_trash_full(tool_path, rec, library, home, out_dir):
    """A run whose every trash call fails, the disk of the library and its trash being full: it
    moves nothing. Where volumes cannot be mounted, the committed case is kept. Answers the
    library's root as the tool sees it."""
    data = os.path.join(home, "data")
    root = os.path.join(data, "library")
    why_not = why_no_mounts()
    if why_not is not None:
        keep_committed(rec, out_dir, TRASH_FULL_CASES, why_not)
        return root
    wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", TRASH_FULL_SCRIPT, "sh",
            data, library]
    with session(tool_path, home, wrap) as tool:
        tool.call("select_library", {"root": root})
        tool.call("start_scan", {"discardReview": None})
        tool.wait_event(["scan-complete", "scan-failed"])
        tool.call("promote_all", wait=True)
        tool.call("apply_bulk_rule", {"rule": dict(RULE, dry_run=False)})
        digest = tool.call("plan_preview_subset")["ok"]["digest"]
        tool.call("confirm_plan", {"planDigest": digest})
        rec.put("execute_plan", "trash_full",
                tool.call("execute_plan", {"planDigest": digest}, wait=True))
    return root


def why_no_loop_disk():
    """Why an ext4 disk image cannot be mounted here, or None when it can."""
    why_not = why_no_mounts()
    if why_not is not None:
        return why_not
    if shutil.which("mkfs.ext4") is None:
        return "mkfs.ext4 is not installed"
    if not os.path.exists("/dev/loop-control"):
        return "this machine has no loop devices"
    return None


def in_own_mount_namespace(tool_path, temp, form, what):
    """This script run again in a mount namespace of its own, in the given form (--moved-disk,
    --unlisted-trash): what it prints, read as JSON. `what` names the case in the error."""
    run = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                          os.path.abspath(__file__), tool_path, temp, form],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(what + " was not recorded: " + run.stdout + run.stderr)
    return json.loads(run.stdout)


def record_report_in_namespace(tool_path, rec, temp, out_dir, case, form, what):
    """One recovery report recorded by this script run again in a mount namespace of its own, in
    the given form, as the case `case`. Where a disk image cannot be mounted, the committed case is
    kept."""
    why_not = why_no_loop_disk()
    if why_not is not None:
        keep_committed(rec, out_dir, (("recovery_report", case),), why_not)
        return
    rec.put("recovery_report", case, in_own_mount_namespace(tool_path, temp, form, what))


# A stick whose disk comes back at another mount point: an ext4 image holding a library, mounted
# at one place while a copy of one of its photos onto it is killed, then at another, where the
# recovery report names the copy where its files are now and says what it recorded. Recorded by
# this script run again inside a mount namespace of its own (its --moved-disk form), which prints
# the report's entry.
def moved_disk_inside(tool_path, temp):
    """The --moved-disk form, in a mount namespace of its own: prints the report's entry."""
    image = os.path.join(temp, "stick.img")
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", image], check=True)
    then, now = os.path.join(temp, "media", "STICK"), os.path.join(temp, "media", "STICK1")
    home = os.path.join(temp, "home-moved-disk")
    for folder in (then, now, home):
        os.makedirs(folder)
    subprocess.run(["mount", "-o", "loop", image, then], check=True)
    try:
        root = make_library(then)
        export = os.path.join(then, "Export")
        os.makedirs(export)
        killed(tool_path, tool_env(home),
               ["copy-plan", root, export, "--crash-at", "after_copy_destination_created"],
               [reviewed(os.path.join(root, "similar", "s2.bmp"))])
    finally:
        subprocess.run(["umount", then], check=True)
    subprocess.run(["mount", "-o", "loop", image, now], check=True)
    try:
        with session(tool_path, home) as tool:
            tool.call("select_library", {"root": os.path.join(now, "library")})
            entry = tool.call("recovery_report")
    finally:
        subprocess.run(["umount", now], check=True)
    copies = entry.get("ok", {}).get("interrupted_copies", [])
    if len(copies) != 1 or not copies[0]["detail"]:
        raise RuntimeError("the copy is not named with what it recorded: " + json.dumps(entry))
    print(json.dumps(entry))
    return 0


# A library in a btrfs subvolume that is not mounted on its own: its photos go to the subvolume's
# own trash, which the Trash of GNOME and other GLib desktops does not list, so the plan, the run
# and the recovery report name it. A run killed after its photo reached that trash, then the
# library opened, planned and executed. Then libraries reached through a bind mount of a folder,
# each with a nested subvolume holding a shared trash (.Trash/<uid>): their photos go to two such
# folders, the bind mount's .Trash-<uid> and the subvolume's .Trash/<uid>. Recorded by this script
# run again inside a mount namespace of its own (its --unlisted-trash form), which prints the
# entries by case.
UNLISTED_TRASH_CASES = (("recovery_report", "unlisted_trash"),
                        ("plan_preview_subset", "unlisted_trash"),
                        ("confirm_plan", "unlisted_trash"), ("execute_plan", "unlisted_trash"),
                        ("recovery_report", "unlisted_trashes"),
                        ("plan_preview_subset", "unlisted_trashes"),
                        ("execute_plan", "unlisted_trashes"))


def why_no_btrfs_disk():
    """Why a btrfs disk image cannot be mounted here, or None when it can."""
    why_not = why_no_loop_disk()
    if why_not is not None:
        return why_not
    if shutil.which("mkfs.btrfs") is None or shutil.which("btrfs") is None:
        return "mkfs.btrfs or btrfs is not installed"
    return None


def record_unlisted_trash(tool_path, rec, temp, out_dir):
    """The recovery report, the plan and the run of a library whose trash no GLib desktop lists.
    Where a btrfs image cannot be mounted, the committed cases are kept."""
    why_not = why_no_btrfs_disk()
    if why_not is not None:
        keep_committed(rec, out_dir, UNLISTED_TRASH_CASES, why_not)
        return
    entries = in_own_mount_namespace(tool_path, temp, "--unlisted-trash",
                                     "the library in a btrfs subvolume")
    for cmd, case in UNLISTED_TRASH_CASES:
        rec.put(cmd, case, entries[case][cmd])


def unlisted_trash_inside(tool_path, temp):
    """The --unlisted-trash form, in a mount namespace of its own: prints the entries."""
    image = os.path.join(temp, "btrfs.img")
    with open(image, "wb") as f:
        f.truncate(128 << 20)
    subprocess.run(["mkfs.btrfs", "-q", "-f", image], check=True, capture_output=True)
    disk = os.path.join(temp, "media", "DISK")
    home = os.path.join(temp, "home-unlisted-trash")
    for folder in (disk, home):
        os.makedirs(folder)
    subprocess.run(["mount", "-o", "loop", image, disk], check=True)
    entries = {}
    try:
        os.makedirs(os.path.join(disk, "users"))
        subvolume = os.path.join(disk, "users", "ann")
        subprocess.run(["btrfs", "-q", "subvolume", "create", subvolume], check=True)
        root = make_library(subvolume)
        killed(tool_path, tool_env(home),
               ["run-plan", root, "--crash-at", "after_os_trash_before_record"],
               {"run_id": "run-killed", "groups": [{
                   "group_id": "g1", "tier": "verified",
                   "survivor": reviewed(os.path.join(root, "a", "s0.bmp")),
                   "survivor_reason": "oldest",
                   "removals": [reviewed(os.path.join(root, "b", "s0-copy.bmp"))]}]})
        with session(tool_path, home) as tool:
            tool.call("select_library", {"root": root})
            entries["recovery_report"] = tool.call("recovery_report")
            tool.call("start_scan", {"discardReview": None})
            tool.wait_event(["scan-complete", "scan-failed"])
            tool.call("promote_all", wait=True)
            tool.call("apply_bulk_rule", {"rule": dict(RULE, dry_run=False)})
            preview = tool.call("plan_preview_subset")
            entries["plan_preview_subset"] = preview
            digest = {"planDigest": preview["ok"]["digest"]}
            entries["confirm_plan"] = tool.call("confirm_plan", digest)
            entries["execute_plan"] = tool.call("execute_plan", digest, wait=True)
        several = unlisted_trashes_through_bind(tool_path, temp, disk)
    finally:
        subprocess.run(["umount", disk], check=True)
    trash = os.path.join(subvolume, ".Trash-0")
    named = (entries["recovery_report"]["ok"]["in_trash"][0]["unlisted_trash_folder"],
             entries["plan_preview_subset"]["ok"]["unlisted_trash_folders"][0]["folder"],
             next(item["unlisted_trash_folder"] for item in entries["execute_plan"]["ok"]["items"]
                  if item["outcome"] == "trashed"))
    if named != (trash, trash, trash):
        raise RuntimeError("the subvolume's trash is not named: " + json.dumps(entries))
    print(json.dumps({"unlisted_trash": entries, "unlisted_trashes": several}))
    return 0


def unlisted_trashes_through_bind(tool_path, temp, disk):
    """Two libraries reached through a bind mount of a folder of `disk`, each with a nested
    subvolume `b` holding a shared trash: a run killed after its second photo reached a trash (one
    photo in each folder), and a plan and run over the other. The entries, by command."""
    bound = os.path.join(temp, "media", "BOUND")
    os.makedirs(os.path.join(disk, "shared"))
    os.makedirs(bound)
    subprocess.run(["mount", "--bind", os.path.join(disk, "shared"), bound], check=True)
    try:
        return unlisted_trashes_recorded(tool_path, temp, bound)
    finally:
        subprocess.run(["umount", bound], check=True)


def unlisted_trashes_recorded(tool_path, temp, bound):
    roots = {}
    for name in ("killed", "family"):
        os.makedirs(os.path.join(bound, name, "library"))
        nested = os.path.join(bound, name, "library", "b")
        subprocess.run(["btrfs", "-q", "subvolume", "create", nested], check=True)
        # A shared trash is used only where .Trash is a real sticky folder.
        os.mkdir(os.path.join(nested, ".Trash"))
        os.chmod(os.path.join(nested, ".Trash"), 0o1777)
        roots[name] = make_library(os.path.join(bound, name))
    homes = {name: os.path.join(temp, f"home-unlisted-trashes-{name}") for name in roots}
    for home in homes.values():
        os.makedirs(home)
    entries = {}
    root = roots["killed"]
    killed(tool_path, tool_env(homes["killed"]),
           ["run-plan", root, "--crash-at", "after_os_trash_before_record:2"],
           {"run_id": "run-killed", "groups": [{
               "group_id": "g1", "tier": "verified",
               "survivor": reviewed(os.path.join(root, "a", "s0.bmp")),
               "survivor_reason": "oldest",
               "removals": [reviewed(os.path.join(root, "b", "s0-copy.bmp"))]}, {
               "group_id": "g2", "tier": "verified",
               "survivor": reviewed(os.path.join(root, "keep", "s1.bmp")),
               "survivor_reason": "protected",
               "removals": [reviewed(os.path.join(root, "a", "s1.bmp"))]}]})
    with session(tool_path, homes["killed"]) as tool:
        tool.call("select_library", {"root": root})
        entries["recovery_report"] = tool.call("recovery_report")
    with session(tool_path, homes["family"]) as tool:
        tool.call("select_library", {"root": roots["family"]})
        tool.call("start_scan", {"discardReview": None})
        tool.wait_event(["scan-complete", "scan-failed"])
        tool.call("promote_all", wait=True)
        tool.call("apply_bulk_rule", {"rule": dict(RULE, dry_run=False)})
        preview = tool.call("plan_preview_subset")
        entries["plan_preview_subset"] = preview
        digest = {"planDigest": preview["ok"]["digest"]}
        tool.call("confirm_plan", digest)
        entries["execute_plan"] = tool.call("execute_plan", digest, wait=True)
    found = {"killed": {photo["unlisted_trash_folder"]
                        for photo in entries["recovery_report"]["ok"]["in_trash"]},
             "family": {item["unlisted_trash_folder"]
                        for item in entries["execute_plan"]["ok"]["items"]
                        if item["outcome"] == "trashed"}}
    for name, root in roots.items():
        if found[name] != {os.path.join(bound, ".Trash-0"), os.path.join(root, "b", ".Trash", "0")}:
            raise RuntimeError(f"the {name} library's two trash folders are not named: "
                               + json.dumps(entries))
    return entries


# A run killed through an ext4 disk's own mount point after its photo was recorded in the trash
# at the disk's top; the library then opened through a bind mount of its folder while the disk's
# top is mounted nowhere else: the photo is out of reach, never gone. Recorded by this script run
# again inside a mount namespace of its own (its --trash-out-of-reach form), which prints the
# report's entry.
def trash_out_of_reach_inside(tool_path, temp):
    """The --trash-out-of-reach form, in a mount namespace of its own: prints the report's
    entry."""
    image = os.path.join(temp, "reach.img")
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", "-m", "0", image], check=True)
    disk, bind = os.path.join(temp, "media", "DATA"), os.path.join(temp, "media", "PHOTOS")
    home = os.path.join(temp, "home-out-of-reach")
    for folder in (disk, bind, home):
        os.makedirs(folder)
    subprocess.run(["mount", "-o", "loop", image, disk], check=True)
    try:
        root = make_library(disk)
        killed(tool_path, tool_env(home),
               ["run-plan", root, "--crash-at", "after_trashed_recorded"],
               {"run_id": "run-killed", "groups": [{
                   "group_id": "g1", "tier": "verified",
                   "survivor": reviewed(os.path.join(root, "a", "s0.bmp")),
                   "survivor_reason": "oldest",
                   "removals": [reviewed(os.path.join(root, "b", "s0-copy.bmp"))]}]})
        subprocess.run(["mount", "--bind", root, bind], check=True)
    finally:
        subprocess.run(["umount", disk], check=True)
    try:
        with session(tool_path, home) as tool:
            tool.call("select_library", {"root": bind})
            entry = tool.call("recovery_report")
    finally:
        subprocess.run(["umount", bind], check=True)
    photos = entry.get("ok", {}).get("out_of_reach", [])
    if len(photos) != 1 or bind not in photos[0]["detail"] or entry["ok"]["left_trash"]:
        raise RuntimeError("the photo is not said to be out of reach: " + json.dumps(entry))
    print(json.dumps(entry))
    return 0


# ---- stable text ------------------------------------------------------------------------------

HEX64 = re.compile(r"\b[0-9a-f]{64}\b")
UUID = re.compile(r"\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b")
# A group id of a plan begins with its review's incarnation, also where no recorded reply names
# that incarnation.
GROUP_INCARNATION = re.compile(r"\b[0-9a-f]{32}(?=:[0-9]+:g[0-9]+\b)")
# A safety link's name ends with the process id and the clock of the call that made it.
SAFETY_LINK_TAIL = re.compile(r"\.qrguard-[0-9]+-[0-9]+-([0-9]+)")
# A damaged file moved aside is named after the time it was moved.
UNREADABLE_TAIL = re.compile(r"\.unreadable-[0-9]+(-[0-9]+)?")
# Keys whose values are of this run or this machine: the clock, identities of a scan or a run,
# file identities, and the decode descriptor (it names the linked libraries' versions).
RUN_KEYS = {"generated_at_unix": 1_700_000_000, "last_opened_unix": 1_700_000_000,
            "incarnation": "<incarnation>", "scan_id": "<scan_id>", "run_id": "<run_id>",
            "elapsed_ms": 0, "duration_ms": 0, "started_unix": 1_700_000_000,
            "finished_unix": 1_700_000_000, "file_id": "<file_id>", "library_id": "<library_id>",
            "epoch": 1, "pipeline_id": "<pipeline_id>"}


class Stabiliser:
    def __init__(self, temp, roots, place):
        self.paths = [*((root, ROOT_PLACEHOLDER) for root in roots), (place, PLACE_PLACEHOLDER),
                      (temp, "/home/user/.cache/fixture")]
        self.digests = {}
        self.run_values = {}

    def text(self, s):
        if s.startswith("{") and s.endswith("}"):
            try:
                inner = json.loads(s)
            except ValueError:
                inner = None
            if isinstance(inner, dict):
                return json.dumps(self.value(inner), indent=2, ensure_ascii=False)
        for real, placeholder in self.paths:
            s = s.replace(real, placeholder)
        s = HEX64.sub(lambda m: self.digests.setdefault(
            m.group(0), f"{len(self.digests) + 1:064x}"), s)
        s = UUID.sub("00000000-0000-4000-8000-000000000000", s)
        s = GROUP_INCARNATION.sub("<incarnation>", s)
        s = SAFETY_LINK_TAIL.sub(lambda m: f".qrguard-4242-1700000000000000000-{m.group(1)}", s)
        s = UNREADABLE_TAIL.sub(".unreadable-1700000000", s)
        for real, placeholder in self.run_values.items():
            s = s.replace(real, placeholder)
        return s

    def value(self, v, key=None):
        if isinstance(v, dict):
            return {k: self.value(x, k) for k, x in v.items()}
        if isinstance(v, list):
            return [self.value(x) for x in v]
        if key in RUN_KEYS and v is not None:
            if isinstance(v, (str, int)) and not isinstance(v, bool):
                if isinstance(v, str):
                    self.run_values.setdefault(v, RUN_KEYS[key])
                return RUN_KEYS[key]
        if isinstance(v, str):
            return self.text(v)
        return v


def stabilise_csv(stab, entry):
    lines = []
    for line in entry["ok"].split("\n"):
        key = line[2:].split(": ", 1)[0] if line.startswith("# ") else None
        if key in ("generated_at_unix",):
            line = f"# {key}: {RUN_KEYS[key]}"
        elif key in ("review_identity.scan_id", "review_identity.incarnation"):
            line = f"# {key}: {RUN_KEYS[key.split('.', 1)[1]]}"
        lines.append(line)
    entry["ok"] = "\n".join(lines)


def stabilise_session(entry):
    """A scan's progress in the "scan" phase is paced by the clock: once the scan completed, its
    last count is written as the completed count."""
    scan = entry.get("ok", {}).get("scan") if isinstance(entry.get("ok"), dict) else None
    if not scan:
        return
    complete = next((e["payload"] for e in scan["events"] if e["name"] == "scan-complete"), None)
    if complete is None:
        return
    for event in scan["events"]:
        if event["name"] == "scan-progress" and event["payload"].get("phase") == "scan":
            count = complete["files_considered"]
            event["payload"].update(scanned=count, total=count)


def stabilise(rec, stab):
    # Identities first, so that texts holding them (the report's group ids) read the same.
    for cases in rec.fixtures.values():
        for entry in cases.values():
            stab.value(entry)
    out = {}
    for cmd, cases in rec.fixtures.items():
        out[cmd] = {}
        for case, entry in cases.items():
            entry = stab.value(entry)
            if cmd == "export_report" and entry["args"].get("format") == "Csv" and "ok" in entry:
                stabilise_csv(stab, entry)
            if cmd == "session_state":
                stabilise_session(entry)
            out[cmd][case] = entry
    events = {name: {case: stab.value(p) for case, p in cases.items()}
              for name, cases in rec.events.items()}
    return out, events


# ---- files -------------------------------------------------------------------------------------

def dump(value):
    return json.dumps(value, indent=2, ensure_ascii=False, sort_keys=False) + "\n"


def render(fixtures, events):
    files = {f"{cmd}.json": dump(cases) for cmd, cases in sorted(fixtures.items())}
    files["events.json"] = dump(dict(sorted(events.items())))
    return files


@contextlib.contextmanager
def session(tool_path, home, wrap=(), uid=None, options=(), env=None):
    """One `quendry-dev cmd` process with a home of its own (and `env` added to its
    environment), closed however the block ends."""
    tool = Tool(tool_path, home, wrap, uid, options, env)
    try:
        yield tool
    finally:
        tool.close()


def record(tool_path, out_dir):
    temp = tempfile.mkdtemp(prefix="page-fixtures-")
    home = lambda name: os.path.join(temp, name)
    try:
        rec = Recorder()
        root = make_library(temp)
        with session(tool_path, home("home")) as tool:
            record_real(tool, rec, root, temp)
        with session(tool_path, home("home-demo")) as tool:
            record_demo(tool, rec)
        record_damaged_remembered(tool_path, rec, home("home-damaged"))
        record_volumes(tool_path, rec, temp, out_dir)
        # The libraries below are made like the first one and read as if they were it.
        second = make_library(home("second"))
        add_burst(second)
        with session(tool_path, home("home-refusals")) as tool:
            record_refusals(tool, rec, second, home("second"))
        with session(tool_path, home("home-failing-scan")) as tool:
            record_failing_scan(tool, rec, second, os.path.join(home("home-failing-scan"),
                                                                "settings"))
        ninth = make_library(home("ninth"))
        with session(tool_path, home("home-rule")) as tool:
            record_rule_over_pre_marks(tool, rec, ninth)
        tenth = make_library(home("tenth"))
        with session(tool_path, home("home-dismissals")) as tool:
            record_dismissed_after_verifying(tool, rec, tenth)
        third = make_library(home("third"))
        with session(tool_path, home("home-recovery")) as tool:
            record_recovery(tool_path, tool, rec, third)
            record_trash_check_failure(tool, rec, os.path.join(home("home-recovery"), "settings"))
        seventh = make_library(home("seventh"))
        with session(tool_path, home("home-session"), options=["--hold-long-work"]) as tool:
            record_session(tool, rec, seventh, home("seventh"))
        fifth = make_library(home("fifth"))
        with session(tool_path, home("home-stopped"), options=["--hold-long-work"]) as tool:
            record_stopped_after_last_item(tool_path, tool, rec, fifth)
        # The library of the rule session, which changed no file of it.
        with session(tool_path, home("home-changed")) as tool:
            record_changed_files(tool, rec, ninth)
        eleventh = make_library(home("eleventh"))
        with session(tool_path, home("home-moved-away")) as tool:
            record_moved_away(tool, rec, eleventh, home("elsewhere"))
        sixth = make_library(home("sixth"))
        record_full_disks(tool_path, rec, sixth, home("home-full"), out_dir)
        trash_full = record_trash_full(tool_path, rec, make_library(home("eighth")),
                                       home("home-trash-full"), out_dir)
        # A copy killed onto a stick that came back at another mount point.
        record_report_in_namespace(tool_path, rec, temp, out_dir, "copy_moved_disk", "--moved-disk",
                                   "the stick mounted at another place")
        record_unlisted_trash(tool_path, rec, temp, out_dir)
        # A photo recorded in a trash that the library's place cannot reach.
        record_report_in_namespace(tool_path, rec, temp, out_dir, "trash_out_of_reach",
                                   "--trash-out-of-reach",
                                   "the library opened through a bind of its folder")
        # The tool may run as another user here: the folders on its way are opened to it.
        os.chmod(temp, 0o755)
        fourth = make_library(home("fourth"))
        record_unreadable_folders(tool_path, rec, fourth, home("home-unreadable"))
        # The session's library is not among them: its replies name it under the cache folder.
        roots = (root, second, third, fourth, fifth, sixth, trash_full, ninth, tenth, eleventh)
        return render(*stabilise(rec, Stabiliser(temp, roots, home("place"))))
    finally:
        shutil.rmtree(temp, ignore_errors=True)


def first_difference(path, old, new):
    """The first place two JSON values differ, as a path of keys."""
    if type(old) is not type(new):
        return f"{path}: {json.dumps(old)[:80]} became {json.dumps(new)[:80]}"
    if isinstance(old, dict):
        for k in list(old) + [k for k in new if k not in old]:
            if k not in new:
                return f"{path}.{k}: no longer answered"
            if k not in old:
                return f"{path}.{k}: new field"
            found = first_difference(f"{path}.{k}", old[k], new[k])
            if found:
                return found
        if list(old) != list(new):
            return f"{path}: the fields' order changed"
        return None
    if isinstance(old, list):
        for i, (a, b) in enumerate(zip(old, new)):
            found = first_difference(f"{path}[{i}]", a, b)
            if found:
                return found
        if len(old) != len(new):
            return f"{path}: {len(old)} elements became {len(new)}"
        return None
    if isinstance(old, str) and isinstance(new, str) and old.startswith("{"):
        try:
            return first_difference(path + " (JSON text)", json.loads(old), json.loads(new))
        except ValueError:
            pass
    return None if old == new else f"{path}: {json.dumps(old)[:80]} became {json.dumps(new)[:80]}"


def check(out_dir, files):
    problems = []
    committed = {name for name in os.listdir(out_dir) if name.endswith(".json")}
    for name in sorted(committed | set(files)):
        if name not in files:
            problems.append(f"{name}: committed, but no longer recorded")
            continue
        path = os.path.join(out_dir, name)
        if name not in committed:
            problems.append(f"{name}: recorded, but not committed")
            continue
        with open(path, encoding="utf-8") as f:
            old_text = f.read()
        if old_text == files[name]:
            continue
        old, new = json.loads(old_text), json.loads(files[name])
        where = name[:-len(".json")]
        problems.append(first_difference(where, old, new) or f"{name}: the text's layout changed")
    return problems


def main(argv):
    forms = ("--check", "--moved-disk", "--unlisted-trash", "--trash-out-of-reach")
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] not in forms):
        print(__doc__ or "usage: record_page_fixtures.py TOOL OUT_DIR [--check]", file=sys.stderr)
        return 2
    tool, out_dir = argv[1], argv[2]
    global TOOL_PATH
    TOOL_PATH = tool
    if len(argv) == 4 and argv[3] == "--moved-disk":
        return moved_disk_inside(tool, out_dir)
    if len(argv) == 4 and argv[3] == "--unlisted-trash":
        return unlisted_trash_inside(tool, out_dir)
    if len(argv) == 4 and argv[3] == "--trash-out-of-reach":
        return trash_out_of_reach_inside(tool, out_dir)
    files = record(tool, out_dir)
    if len(argv) == 4:
        problems = check(out_dir, files)
        for p in problems:
            print(f"page fixture differs from the native reply: {p}", file=sys.stderr)
        if problems:
            print(f"the page's fixtures no longer match the command layer; if the change is "
                  f"meant, refresh them with `{REFRESH}` and adapt the page to it",
                  file=sys.stderr)
            return 1
        return 0
    os.makedirs(out_dir, exist_ok=True)
    for name in os.listdir(out_dir):
        if name.endswith(".json") and name not in files:
            os.remove(os.path.join(out_dir, name))
    for name, text in files.items():
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
