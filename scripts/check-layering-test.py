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
    # internal/: the module's own code and tests only (and the fuzz targets)
    ("engine/decode/codec.cpp", "engine/decode/internal/codec.h", False),
    ("engine/decode/tests/formats_test.cpp", "engine/decode/internal/codec.h", False),
    ("engine/mutate/journal/journal.cpp", "engine/mutate/internal/journal_write.h", False),
    ("engine/pipeline/scan.cpp", "engine/decode/internal/codec.h", True),
    ("app/backends/thumbs/tests/picture_test.cpp", "engine/decode/internal/codec.h", True),
    ("app/backends/engine_build.cpp", "app/backends/thumbs/internal/webp_encode.h", True),
    ("app/shell/main_window.cpp", "app/shell/updater/internal/minisign.h", True),
    ("tools/quendry-dev/cmd_scan.cpp", "engine/pipeline/internal/walk.h", True),
    ("bench/thumb_bench.cpp", "engine/decode/internal/codec.h", True),
    ("fuzz/codec_harness.h", "engine/decode/internal/codec.h", False),
]


def check_cases():
    failures = []
    for src, target, refused in CASES:
        why = layering.check_include(src, target)
        if (why is not None) != refused:
            failures.append(f"{src} -> {target}: got {why!r}")
    return failures


def write_tree(root, files):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)


def check_tree(root):
    """The script itself run on the tree at `root`."""
    return subprocess.run([sys.executable, os.path.join(HERE, "check-layering.py"), root],
                          capture_output=True, text=True)


def check_a_tree_with_one_bad_include():
    """The script itself, on a small tree, names the offending line and exits 1."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "engine/platform/a.h": "#pragma once\n",
            "engine/core/b.h": '#include "engine/platform/a.h"\n',
            "engine/platform/c.cpp": '// fine\n#include "engine/platform/a.h"\n'
                                     '#include "engine/core/b.h"\n',
        }
        write_tree(root, files)
        run = check_tree(root)
        if run.returncode != 1 or "engine/platform/c.cpp:3:" not in run.stdout:
            return [f"bad tree: exit {run.returncode}, output {run.stdout!r}"]
        os.remove(os.path.join(root, "engine/platform/c.cpp"))
        run = check_tree(root)
        if run.returncode != 0:
            return [f"good tree: exit {run.returncode}, output {run.stdout!r}"]
    return []


def check_a_test_reaching_into_another_modules_internal():
    """A test's include of another module's internal/ header fails the run and names the line."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "engine/decode/internal/codec.h": "#pragma once\n",
            "engine/decode/tests/codec_test.cpp": '#include "engine/decode/internal/codec.h"\n',
            "engine/pipeline/tests/scan_test.cpp": '#include "engine/decode/internal/codec.h"\n',
        }
        write_tree(root, files)
        run = check_tree(root)
        lines = [l for l in run.stdout.splitlines() if l.startswith("engine/")]
        if run.returncode != 1 or lines != [
                'engine/pipeline/tests/scan_test.cpp:1: includes "engine/decode/internal/codec.h": '
                "reaches into engine/decode/internal/, the module's private headers"]:
            return [f"internal/ tree: exit {run.returncode}, output {run.stdout!r}"]
    return []


if __name__ == "__main__":
    failures = (check_cases() + check_a_tree_with_one_bad_include() +
                check_a_test_reaching_into_another_modules_internal())
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)
