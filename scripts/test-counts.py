#!/usr/bin/env python3
"""Counts a test run from its runner's machine-readable result: JUnit XML (ctest --output-junit,
node --test's junit reporter, fuzz-smoke.sh) or Vitest's JSON report.

usage: test-counts.py FILE   prints "PASSED FAILED SKIPPED"; exits 1 when FILE cannot be read.
"""
import json
import sys
import xml.etree.ElementTree as ET


def junit_counts(root):
    passed = failed = skipped = 0
    for case in root.iter("testcase"):
        # ctest marks a test it did not run with status="notrun"/"disabled" and a <skipped> child;
        # a failed one with status="fail" and a <failure> child.
        if case.find("failure") is not None or case.find("error") is not None or case.get("status") == "fail":
            failed += 1
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped


def vitest_counts(report):
    passed = report.get("numPassedTests", 0)
    # A test file that fails to load holds no test, so it counts as one failure of its own.
    failed = report.get("numFailedTests", 0) + report.get("numFailedTestSuites", 0)
    skipped = report.get("numPendingTests", 0) + report.get("numTodoTests", 0)
    return passed, failed, skipped


def main():
    path = sys.argv[1]
    try:
        with open(path, "rb") as f:
            data = f.read()
        if data.lstrip().startswith(b"{"):
            counts = vitest_counts(json.loads(data))
        else:
            counts = junit_counts(ET.fromstring(data))
    except (OSError, ValueError, ET.ParseError) as err:
        print(f"test-counts: cannot read {path}: {err}", file=sys.stderr)
        return 1
    print(*counts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
