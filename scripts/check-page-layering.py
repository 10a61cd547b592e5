#!/usr/bin/env python3
"""The page's layering check: every relative import in web/src must follow the folder edges below.

The page's folders point one way: native (the bridge and the wire records) at the bottom, then
util, then the feature folders, then shell, and the entry main.tsx on top. A folder may import
itself and, through the edges, everything below it; a lower folder never imports a higher one.
Feature folders may import each other only along the edges in the table (today: bulk and series
use review's operations and records, review tells what goes into a plan in the plan screen's own
words, picker hands its scan to scan), so that they form no circle.
styles/ holds stylesheets only: any folder may import them.

Two folders stand outside the direction. bench/ is the measurement workload: it may use anything,
and production code never imports it; the entry alone loads it, through a dynamic import(), so that
the build keeps it in its own script and an ordinary run never fetches it. testing/ is test
support: it may use anything, and only test files (*.test.ts, *.test.tsx), bench/ and testing/
import it. Test files otherwise keep their folder's edges.

Usage: check-page-layering.py [ROOT]   (exit status 1 and one line per offending import)
"""
import os
import re
import sys

# folder -> the folders it may import directly. "." is the entry, main.tsx.
EDGES = {
    "native": [],
    "util": ["native"],
    "review": ["plan", "util"],
    "scan": ["util"],
    "plan": ["util"],
    "bulk": ["review", "util"],
    "series": ["review", "util"],
    "picker": ["scan", "util"],
    "shell": ["picker", "scan", "review", "plan", "bulk", "series", "util"],
    ".": ["shell"],
}
# Stylesheets, imported for their side effect by any folder.
STYLES = "styles"
# The measurement workload, and the one module that may load it (dynamically).
MEASUREMENT = "bench"
MEASUREMENT_LOADER = "main.tsx"
# Test support.
TEST_SUPPORT = "testing"
SOURCE = "web/src"
SOURCE_EXTENSIONS = (".ts", ".tsx", ".js", ".mjs")
TEST_FILE = re.compile(r"\.test\.tsx?$")

# A static import or re-export (`import x from "..."`, `import type {...} from "..."`,
# `export * from "..."`, over several lines), a side-effect import, and a dynamic import().
STATIC_FROM = re.compile(r"""^[ \t]*(?:import|export)\b[^;'"`]*?\bfrom\s*(["'])([^"'\n]+)\1""", re.M)
SIDE_EFFECT = re.compile(r"""^[ \t]*import\s*(["'])([^"'\n]+)\1""", re.M)
DYNAMIC = re.compile(r"""\bimport\s*\(\s*(["'`])([^"'`\n]+)\1""")


def below(folder, edges=EDGES):
    """Every folder `folder` may use, itself included."""
    seen, todo = {folder}, [folder]
    while todo:
        for dep in edges[todo.pop()]:
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def folder_of(path):
    """The folder of a path relative to web/src: its first component, or "." for the entry."""
    parts = path.split("/")
    return parts[0] if len(parts) > 1 else "."


def check_import(src, target, dynamic=False, edges=EDGES):
    """Why `src` may not import `target` (paths relative to web/src), or None when it may."""
    src_folder, dst_folder = folder_of(src), folder_of(target)
    is_test = bool(TEST_FILE.search(src))
    if dst_folder == TEST_SUPPORT:
        if is_test or src_folder in (TEST_SUPPORT, MEASUREMENT):
            return None
        return "production code may not use test support (testing/)"
    if dst_folder == MEASUREMENT:
        if src_folder in (MEASUREMENT, TEST_SUPPORT):
            return None
        if src == MEASUREMENT_LOADER and dynamic:
            return None
        if src == MEASUREMENT_LOADER:
            return "the measurement workload is loaded only through a dynamic import()"
        return f"only {MEASUREMENT_LOADER} loads the measurement workload (bench/), by a dynamic import()"
    if src_folder in (MEASUREMENT, TEST_SUPPORT):
        return None
    if dst_folder == STYLES:
        return None
    for folder in (src_folder, dst_folder):
        if folder not in edges:
            return f"the folder {folder}/ is not in the page's layering table"
    if dst_folder not in below(src_folder, edges):
        return f"{src_folder if src_folder != '.' else MEASUREMENT_LOADER} may not use {dst_folder}/"
    return None


def imports_of(text):
    """(line, specifier, dynamic) of every import in a module's text."""
    found = []
    for pattern, dynamic in ((STATIC_FROM, False), (SIDE_EFFECT, False), (DYNAMIC, True)):
        for match in pattern.finditer(text):
            found.append((text.count("\n", 0, match.start(2)) + 1, match.group(2), dynamic))
    return sorted(found)


def source_files(src_root):
    for folder, dirs, files in os.walk(src_root):
        dirs[:] = sorted(d for d in dirs if d != "node_modules")
        for f in sorted(files):
            if f.endswith(SOURCE_EXTENSIONS):
                yield os.path.relpath(os.path.join(folder, f), src_root).replace(os.sep, "/")


def check_tree(root, edges=EDGES):
    src_root = os.path.join(root, SOURCE)
    problems = []
    for src in source_files(src_root):
        with open(os.path.join(src_root, src), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, name, dynamic in imports_of(text):
            if not name.startswith("."):
                continue  # a package
            target = os.path.normpath(os.path.join(os.path.dirname(src), name)).replace(os.sep, "/")
            if target.startswith("../") or target == "..":
                problems.append(f"{SOURCE}/{src}:{line}: imports \"{name}\", outside {SOURCE}")
                continue
            why = check_import(src, target, dynamic, edges)
            if why:
                problems.append(f"{SOURCE}/{src}:{line}: imports \"{name}\": {why}")
    return problems


def table_problems(edges=EDGES):
    for folder, deps in edges.items():
        for dep in deps:
            if dep not in edges:
                return f"page layering table: {folder} names unknown folder {dep}"
            if folder in below(dep, edges):
                return f"page layering table: {folder} and {dep} use each other"
    return None


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    broken = table_problems()
    if broken:
        print(broken)
        return 2
    problems = check_tree(root)
    for p in problems:
        print(p)
    if problems:
        print(f"page layering check: {len(problems)} import(s) against the folder edges "
              "(scripts/check-page-layering.py)")
        return 1
    print("page layering check: every import follows the folder edges")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
