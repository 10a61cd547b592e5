#!/usr/bin/env python3
"""The end-to-end stage's release check passes a log of watched programs that held and let nothing
go off the main thread, and fails each other kind of log, naming what is wrong."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-main-thread-releases.sh")

RELEASE = """released off the main thread: g_object_unref WebKitWebView (thread 4242, process 100)
    /lib/libgtk-3.so.0(+0x1) [0x1]
    /lib/libquendry.so(+0x2) [0x2]
"""

STALE = """answer from a script context WebKit let go: webkit_script_message_reply_return_value JSCValue (thread 100, process 100)
    /lib/libquendry.so(+0x2) [0x2]
"""

# (what the log holds, passes?, a text the failure must name)
CASES = [
    ("watching 100\nheld 100 answer promote_all\nheld 100 event scan-progress\n"
     "held 100 image thumb\nheld 100 delete\n", True, None),
    # Two programs in one stage, each watched.
    ("watching 100\nheld 100 answer promote_all\nwatching 200\nheld 200 image preview\n",
     True, None),
    # A program the library did not recognise (renamed, or run from a deleted file): it held,
    # but nothing watched its releases.
    ("watching 100\nheld 100 answer promote_all\nheld 300 answer promote_all\n", False,
     "did not watch (its releases went unseen): 300"),
    ("held 300 event scan-complete\n", False, "did not watch (its releases went unseen): 300"),
    ("watching 100\nhold timed out 300 image thumb\n", False, "hold timed out 300 image thumb"),
    # A watched program that held nothing: the holds were not switched on.
    ("watching 100\n", False, "no post was held"),
    ("", False, "no post was held"),
    ("watching 100\nheld 100 answer promote_all\nhold timed out 100 delete\n", False,
     "hold timed out 100 delete"),
    ("watching 100\nheld 100 answer promote_all\n" + RELEASE, False,
     "released off the main thread: g_object_unref WebKitWebView"),
    # WebKit's script contexts made and let go are no fault; an answer built in one let go is.
    ("watching 100\nscript context made 100 0x1\nheld 100 answer promote_all\n"
     "script context let go 100 0x1\n", True, None),
    ("watching 100\nheld 100 answer promote_all\n" + STALE, False,
     "answer from a script context WebKit let go"),
]


def run_check(text):
    with tempfile.TemporaryDirectory() as work:
        log = os.path.join(work, "releases.log")
        with open(log, "w") as f:
            f.write(text)
        return subprocess.run(["bash", SCRIPT, log], capture_output=True, text=True)


def check_cases():
    failures = []
    for text, passes, named in CASES:
        run = run_check(text)
        if (run.returncode == 0) != passes or (named is not None and named not in run.stderr):
            failures.append(f"log {text!r}: exit {run.returncode}, stderr {run.stderr!r}")
    return failures


def check_the_counts_line():
    """The line the stage prints counts the programs watched and the holds of each kind."""
    run = run_check("watching 100\nwatching 200\nheld 100 answer promote_all\n"
                    "held 200 event scan-progress\nheld 100 event scan-complete\n")
    expected = ("main-thread releases: 2 programs watched, 3 posts held (answer 1, event 2), "
                "0 holds timed out, 0 objects let go off the main thread, "
                "0 answers of a script context let go\n")
    if run.returncode != 0 or run.stdout != expected:
        return [f"counts: exit {run.returncode}, stdout {run.stdout!r}"]
    return []


if __name__ == "__main__":
    failures = check_cases() + check_the_counts_line()
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)
