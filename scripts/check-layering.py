#!/usr/bin/env python3
"""The layering check: every `#include "..."` in the tree must follow the module edges below.

A module may include itself and, through the edges, everything below it. Its tests/ and testing/
folders may use the same modules' code and their testing/ folders, never another module's tests/.
A module's internal/ folder holds its private headers: only the module itself (its tests
included) may include them. tools/, bench/ and fuzz/ may use anything except a module's tests/
and, but for fuzz/, a module's internal/ folder.

Usage: check-layering.py [ROOT]   (exit status 1 and one line per offending include)
"""
import os
import re
import sys

# module -> the modules it may include directly. The direction runs downwards only.
EDGES = {
    "engine/platform": [],
    "engine/core": ["engine/platform"],
    "engine/decode": ["engine/platform"],
    "engine/cache": ["engine/core", "engine/platform"],
    "engine/pipeline": ["engine/decode", "engine/cache", "engine/core", "engine/platform"],
    "engine/mutate": ["engine/platform"],
    "app/records": ["engine/platform"],
    "app/review": ["app/records", "engine/platform"],
    "app/review/store": ["app/review"],
    "app/backends/thumbs": ["engine/decode", "app/review", "engine/platform"],
    "app/backends": ["app/backends/thumbs", "app/review", "app/review/store", "engine/pipeline",
                     "engine/mutate", "app/records"],
    "app/plan": ["app/backends", "engine/mutate", "app/records"],
    "app/commands": ["app/plan", "app/backends", "app/records"],
    "app/shell/updater": ["engine/platform"],
    "app/shell": ["app/commands", "app/shell/updater"],
    "web": [],  # the page reaches the native side through the bridge, never an include
}
# Folders whose files may use any module (but no module's tests/ folder).
FREE = ["tools", "bench", "fuzz"]
# Free folders that may also include a module's internal/ headers: a fuzz target drives one part
# of a module (one codec) on its own.
INTERNAL_OPEN_TO = ["fuzz"]
SOURCE_EXTENSIONS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
SKIPPED_DIRS = {".git", "node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def below(module, edges=EDGES):
    """Every module `module` may use, itself included."""
    seen, todo = {module}, [module]
    while todo:
        for dep in edges[todo.pop()]:
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def is_internal(path, module):
    """Whether a repository path lies in an internal/ folder of `module`."""
    return "internal" in path.split("/")[len(module.split("/")):-1]


def module_of(path, edges=EDGES):
    """(module or free folder, role) of a repository path; role is code, tests or testing."""
    parts = path.split("/")
    module = None
    for m in edges:
        if path.startswith(m + "/") and (module is None or len(m) > len(module)):
            module = m
    if module is None:
        free = parts[0] if parts[0] in FREE else None
        return free, "free" if free else None
    rest = parts[len(module.split("/")):-1]
    role = "tests" if "tests" in rest else "testing" if "testing" in rest else "code"
    return module, role


def check_include(src, target, edges=EDGES):
    """Why `src` may not include `target` (both repository paths), or None when it may."""
    src_module, src_role = module_of(src, edges)
    dst_module, dst_role = module_of(target, edges)
    if src_module is None:
        return None  # build helpers and the like: outside the layers
    if dst_module is None:
        return None  # a file of no module (generated, third-party beside us)
    if dst_role == "tests" and not (src_module == dst_module and src_role == "tests"):
        return "reaches into another module's tests/ (shared test support goes to testing/)"
    if (is_internal(target, dst_module) and src_module != dst_module and
            src_module not in INTERNAL_OPEN_TO):
        return f"reaches into {dst_module}/internal/, the module's private headers"
    if src_role == "free":
        return None
    if dst_role == "free":
        return f"{src_module} may not use {dst_module}/"
    if dst_module not in below(src_module, edges):
        return f"{src_module} may not use {dst_module}"
    if dst_role == "testing" and src_role == "code":
        return f"{src_module} code may not use test support"
    return None


def resolve(root, src, name):
    """The repository path an include names: from the root, else beside the including file."""
    for candidate in (name, os.path.normpath(os.path.join(os.path.dirname(src), name))):
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and
                         not (folder == root and d.startswith("build")))
        for f in sorted(files):
            if f.endswith(SOURCE_EXTENSIONS):
                yield os.path.relpath(os.path.join(folder, f), root)


def check_tree(root, edges=EDGES):
    problems = []
    for src in source_files(root):
        with open(os.path.join(root, src), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            target = resolve(root, src, name)
            if target is None:
                if module_of(src, edges)[0] is not None:
                    problems.append(f"{src}:{line}: includes \"{name}\", which is not in the tree")
                continue
            why = check_include(src, target, edges)
            if why:
                problems.append(f"{src}:{line}: includes \"{name}\": {why}")
    return problems


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    for module, deps in EDGES.items():
        for dep in deps:
            if dep not in EDGES:
                print(f"layering table: {module} names unknown module {dep}")
                return 2
            if module in below(dep):
                print(f"layering table: {module} and {dep} use each other")
                return 2
    problems = check_tree(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layering check: {len(problems)} include(s) against the module edges "
              "(scripts/check-layering.py)")
        return 1
    print("layering check: every include follows the module edges")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
