#!/usr/bin/env python3
"""The page's layering check refuses each kind of import against the folder edges and passes the rest."""
import importlib.util
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_page_layering",
                                              os.path.join(HERE, "check-page-layering.py"))
layering = importlib.util.module_from_spec(spec)
spec.loader.exec_module(layering)

# (importing module, imported module, dynamic import?, refused?), paths relative to web/src
CASES = [
    ("util/format_error.ts", "native/bridge", False, False),
    ("review/review_state.ts", "util/storage", False, False),
    ("review/review_state.ts", "native/records", False, False),  # two folders down
    ("bulk/RulesBar.tsx", "review/operations", False, False),  # a feature edge in the table
    ("shell/AppShell.tsx", "series/SeriesView", False, False),
    ("main.tsx", "shell/AppShell", False, False),
    ("review/ReviewScreen.tsx", "styles/review.css", False, False),
    ("native/commands.ts", "review/review_records", False, True),  # upwards
    ("util/format.ts", "review/view_state", False, True),
    ("review/image_urls.ts", "shell/image_epoch", False, True),
    ("review/review_state.ts", "bulk/bulk_texts", False, True),  # a feature edge not in the table
    ("scan/ScanScreen.tsx", "picker/picker_state", False, True),
    ("shell/AppShell.tsx", "main", False, True),
    # bench/: the measurement workload, loaded by the entry's dynamic import only
    ("shell/shell_state.ts", "bench/stage_lines", False, True),
    ("shell/shell_state.ts", "bench/stage_lines", True, True),
    ("util/format_error.ts", "bench/time_limit", False, True),
    ("main.tsx", "bench/switch", False, True),
    ("main.tsx", "bench/harness", True, False),
    ("shell/AppShell.test.tsx", "bench/harness", False, True),
    ("bench/harness.ts", "review/group_window", False, False),
    ("bench/harness.ts", "shell/measurement_switch", False, False),
    # testing/: test support, for test files, bench/ and testing/ only
    ("native/fake_bridge.ts", "testing/native_fixtures", False, True),
    ("review/review_state.ts", "testing/settle", False, True),
    ("review/review_state.test.ts", "testing/settle", False, False),
    ("shell/AppShell.test.tsx", "testing/demo_native", False, False),
    ("testing/fake_review.ts", "review/operations", False, False),
    ("review/ReviewScreen.test.tsx", "shell/shell_state", False, True),  # tests keep the edges
    # a folder the table does not place
    ("widgets/Button.tsx", "util/format", False, True),
    ("shell/AppShell.tsx", "widgets/Button", False, True),
]


def check_cases():
    failures = []
    for src, target, dynamic, refused in CASES:
        why = layering.check_import(src, target, dynamic)
        if (why is not None) != refused:
            failures.append(f"{src} -> {target} (dynamic {dynamic}): got {why!r}")
    return failures


# (module text, the imports the check reads from it)
IMPORT_FORMS = [
    ('import { a } from "./a";\n', [(1, "./a", False)]),
    ('import type {\n  A,\n  B,\n} from "../native/records";\n', [(4, "../native/records", False)]),
    ('import "./styles/app.css";\n', [(1, "./styles/app.css", False)]),
    ("export * from './b';\nexport { c } from \"./c\";\n", [(1, "./b", False), (2, "./c", False)]),
    ('const { run } = await import("./bench/harness");\n', [(1, "./bench/harness", True)]),
    ('import("../bench/x").then(f);\nvoid import ( `./y` );\n', [(1, "../bench/x", True), (2, "./y", True)]),
    ('import { render } from "solid-js/web";\n', [(1, "solid-js/web", False)]),
    ('const text = "taken from the shell";\nconst u = "thumb://localhost/";\n', []),
]


def check_import_forms():
    failures = []
    for text, expected in IMPORT_FORMS:
        got = layering.imports_of(text)
        if got != expected:
            failures.append(f"imports of {text!r}: got {got}, want {expected}")
    return failures


def write_tree(root, files):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)


def run_check(root):
    """The script itself run on the tree at `root`."""
    return subprocess.run([sys.executable, os.path.join(HERE, "check-page-layering.py"), root],
                          capture_output=True, text=True)


def check_a_production_module_importing_bench():
    """On a small tree, the script names the production module that imports bench/ and exits 1;
    the entry's dynamic import passes."""
    with tempfile.TemporaryDirectory() as root:
        files = {
            "web/src/main.tsx": 'import { AppShell } from "./shell/AppShell";\n'
                                'void import("./bench/harness").then((m) => m.run());\n',
            "web/src/shell/AppShell.tsx": 'import { format } from "../util/format";\n',
            "web/src/shell/shell_state.ts": '// the shell\n'
                                            'import { mark_stage } from "../bench/stage_lines";\n',
            "web/src/util/format.ts": "export const format = 1;\n",
            "web/src/bench/harness.ts": 'import { format } from "../util/format";\n',
            "web/src/bench/stage_lines.ts": "export function mark_stage() {}\n",
        }
        write_tree(root, files)
        run = run_check(root)
        offending = [l for l in run.stdout.splitlines() if l.startswith("web/src/")]
        if run.returncode != 1 or offending != [
                'web/src/shell/shell_state.ts:2: imports "../bench/stage_lines": only main.tsx loads '
                "the measurement workload (bench/), by a dynamic import()"]:
            return [f"bench tree: exit {run.returncode}, output {run.stdout!r}"]
        os.remove(os.path.join(root, "web/src/shell/shell_state.ts"))
        run = run_check(root)
        if run.returncode != 0:
            return [f"good tree: exit {run.returncode}, output {run.stdout!r}"]
    return []


def check_the_table_has_no_circle():
    """The table itself: no folder names an unknown one, none uses another that uses it."""
    failures = []
    if layering.table_problems() is not None:
        failures.append(f"the table: {layering.table_problems()}")
    circle = dict(layering.EDGES, util=["native", "review"])
    if layering.table_problems(circle) != "page layering table: util and review use each other":
        failures.append(f"a circle went unnoticed: {layering.table_problems(circle)!r}")
    return failures


if __name__ == "__main__":
    failures = (check_cases() + check_import_forms() + check_a_production_module_importing_bench() +
                check_the_table_has_no_circle())
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)
