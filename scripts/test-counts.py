#!/usr/bin/env python3
"""Counts a test run from its runner's machine-readable result: JUnit XML (ctest --output-junit,
node --test's junit reporter, fuzz-smoke.sh) or Vitest's JSON report.

usage: test-counts.py FILE [FAILED_NAMES]
  prints "PASSED FAILED SKIPPED"; with FAILED_NAMES, appends there the name of each failed test
  and the first line of its message, a line each, so that the run's closing lines can say which ones failed. Exits 1 when FILE cannot
  be read.
"""
import json
import sys
import xml.etree.ElementTree as ET


def junit_counts(root, failed_names):
    passed = failed = skipped = 0
    # node --test nests a file's tests in a <testsuite> named for its describe(); ctest has one
    # flat suite, named "(empty)".
    # iter() yields the root itself when it is a <testsuite>.
    suites = ([] if root.tag == "testsuite" else [root]) + list(root.iter("testsuite"))
    for suite in suites:
        for case in suite.findall("testcase"):
            name = case.get("name", "?")
            suite_name = suite.get("name", "") if suite.tag == "testsuite" else ""
            if suite_name and suite_name != "(empty)":
                name = f"{suite_name} > {name}"
            # ctest marks a test it did not run with status="notrun"/"disabled" and a <skipped>
            # child; a failed one with status="fail" and a <failure> child.
            if case.find("failure") is not None or case.find("error") is not None or case.get("status") == "fail":
                failed += 1
                problem = case.find("failure")
                if problem is None:
                    problem = case.find("error")
                why = ""
                if problem is not None:
                    why = problem.get("message") or (problem.text or "")
                failed_names.append((name, why))
            elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
                skipped += 1
            else:
                passed += 1
    return passed, failed, skipped


def vitest_counts(report, failed_names):
    passed = report.get("numPassedTests", 0)
    # A test file that fails to load holds no test, so it counts as one failure of its own.
    failed = report.get("numFailedTests", 0) + report.get("numFailedTestSuites", 0)
    skipped = report.get("numPendingTests", 0) + report.get("numTodoTests", 0)
    for file_result in report.get("testResults", []):
        failing = [a for a in file_result.get("assertionResults", []) if a.get("status") == "failed"]
        for assertion in failing:
            messages = assertion.get("failureMessages") or [""]
            failed_names.append((assertion.get("fullName") or assertion.get("title", "?"), messages[0]))
        if file_result.get("status") == "failed" and not failing:
            failed_names.append((f"{file_result.get('name', '?')} (did not load)", file_result.get("message", "")))
    return passed, failed, skipped


def main():
    path = sys.argv[1]
    failed_names = []
    try:
        with open(path, "rb") as f:
            data = f.read()
        if data.lstrip().startswith(b"{"):
            counts = vitest_counts(json.loads(data), failed_names)
        else:
            counts = junit_counts(ET.fromstring(data), failed_names)
    except (OSError, ValueError, ET.ParseError) as err:
        print(f"test-counts: cannot read {path}: {err}", file=sys.stderr)
        return 1
    print(*counts)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "a", encoding="utf-8") as f:
            for name, why in failed_names:
                # The message's first line, cut short: enough to tell a timeout from an assertion.
                first = next((line.strip() for line in why.splitlines() if line.strip()), "")
                if len(first) > 240:
                    first = first[:239] + "…"
                f.write(" ".join(name.split()) + ("\t" + first if first else "") + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
