#!/usr/bin/env python3
"""Checks that the source folders form a one-way stack.

The order comes from the layer list in DEVELOPERS.md (bottom first).  Every
quoted include "folder/file.h" must name the file's own folder or a folder
listed before it; tests may also include from testing/.  Also fails when a
folder holding C++ sources is missing from the list.  Exits 1 and names
every offending line."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
guide = (root / "DEVELOPERS.md").read_text(encoding="utf-8")
block = re.search(r"<!-- layers: begin -->(.*?)<!-- layers: end -->", guide, re.S)
if not block:
    sys.exit("DEVELOPERS.md has no layer list")
layers = re.findall(r"^- `([\w-]+)/`", block.group(1), re.M)
rank = {name: i for i, name in enumerate(layers)}
not_layers = {"bench", "cmake", "build", "fuzz"}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

problems = []
for path in sorted(root.rglob("*")):
    if path.suffix not in (".cpp", ".h") or not path.is_file():
        continue
    parts = path.relative_to(root).parts
    if len(parts) != 2 or parts[0] in not_layers or parts[0].startswith(("build", ".")):
        continue
    folder = parts[0]
    if folder not in rank:
        problems.append(f"{path.relative_to(root)}: folder {folder}/ is not in the layer list of DEVELOPERS.md")
        continue
    is_test = path.stem.endswith("_test")
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = include.match(line)
        if not match or "/" not in match.group(1):
            continue
        target = match.group(1).split("/")[0]
        if target == folder or (is_test and target == "testing"):
            continue
        if target not in rank:
            problems.append(f"{path.relative_to(root)}:{number}: includes from {target}/, which is no layer")
        elif rank[target] > rank[folder]:
            problems.append(f"{path.relative_to(root)}:{number}: {folder}/ includes from {target}/, which is above it")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
