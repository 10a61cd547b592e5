#!/usr/bin/env python3
"""The layering check fails on each kind of include against the module edges and passes the rest."""
import importlib.util
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_layering",
                                              os.path.join(HERE, "check-layering.py"))
layering = importlib.util.module_from_spec(spec)
spec.loader.exec_module(layering)

# (including file, included file, refused?)
CASES = [
    ("engine/cache/store.cpp", "engine/core/file_identity.h", False),
    ("engine/pipeline/scan.cpp", "engine/platform/os_error.h", False),  # two layers down
    ("engine/platform/volume.cpp", "engine/core/file_identity.h", True),  # upwards
    ("engine/mutate/journal/journal.cpp", "engine/cache/store.h", True),  # sideways
    ("app/review/model.cpp", "engine/mutate/lease/lease.h", True),
    ("app/review/model.cpp", "app/review/store/dismissal_file.h", True),  # the pure model
    ("app/review/store/dismissal_file.cpp", "app/review/dismiss.h", False),
    ("app/commands/dispatch.cpp", "engine/platform/result.h", False),
    ("engine/decode/codec.cpp", "engine/decode/testing/image_gen.h", True),  # code on test support
    ("engine/pipeline/tests/scan_test.cpp", "engine/decode/testing/image_gen.h", False),
    ("engine/mutate/tests/runner_test.cpp", "engine/platform/tests/trashinfo_reader.h", True),
    ("engine/mutate/tests/a_test.cpp", "engine/mutate/tests/plan_fixture.h", False),
    ("engine/platform/tests/a_test.cpp", "engine/cache/testing/x.h", True),
    ("tools/quendry-dev/cmd_scan.cpp", "engine/pipeline/scan.h", False),
    ("bench/copy_bench.cpp", "engine/platform/testing/scratch.h", False),
    ("bench/copy_bench.cpp", "engine/mutate/tests/plan_fixture.h", True),
    ("engine/pipeline/scan.cpp", "tools/quendry-dev/subcommand.h", True),
]


def check_cases():
    failures = []
    for src, target, refused in CASES:
        why = layering.check_include(src, target)
        if (why is not None) != refused:
            failures.append(f"{src} -> {target}: got {why!r}")
    return failures


def check_a_tree_with_one_bad_include():
    """The script itself, on a small tree, names the offending line and exits 1."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "engine/platform/a.h": "#pragma once\n",
            "engine/core/b.h": '#include "engine/platform/a.h"\n',
            "engine/platform/c.cpp": '// fine\n#include "engine/platform/a.h"\n'
                                     '#include "engine/core/b.h"\n',
        }
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        run = subprocess.run([sys.executable, os.path.join(HERE, "check-layering.py"), root],
                             capture_output=True, text=True)
        if run.returncode != 1 or "engine/platform/c.cpp:3:" not in run.stdout:
            return [f"bad tree: exit {run.returncode}, output {run.stdout!r}"]
        os.remove(os.path.join(root, "engine/platform/c.cpp"))
        run = subprocess.run([sys.executable, os.path.join(HERE, "check-layering.py"), root],
                             capture_output=True, text=True)
        if run.returncode != 0:
            return [f"good tree: exit {run.returncode}, output {run.stdout!r}"]
    return []


if __name__ == "__main__":
    failures = check_cases() + check_a_tree_with_one_bad_include()
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)
