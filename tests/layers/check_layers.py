#!/usr/bin/env python3
"""Fails when a module includes a module above it.

The order is the root CMakeLists' BREVO_MODULES list (the order of building): a file of a
module may include `base/`, its own module and the modules listed before it; `base/` includes
no module, and `chnum/` stays free of the rest of the program. Reads the include lines of every
source under src/ and prints each upward include with its file and line.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
cmake = (root / "CMakeLists.txt").read_text()
listed = re.search(r"set\(BREVO_MODULES(.*?)\)", cmake, re.S)
if not listed:
    sys.exit("check_layers: no BREVO_MODULES list in the root CMakeLists.txt")
order = listed.group(1).split()
rank = {module: index for index, module in enumerate(order)}
# Longest first, so a nested module (ai_content/byok) is matched before its parent.
by_length = sorted(order, key=len, reverse=True)
isolated = {"base", "chnum"}


def module_of(path: str):
    for module in by_length:
        if path == module or path.startswith(module + "/"):
            return module
    return None


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
faults = []
for source in sorted((root / "src").rglob("*")):
    if source.suffix not in {".h", ".hpp", ".cc", ".cpp"}:
        continue
    own = module_of(source.relative_to(root / "src").as_posix())
    if own is None:
        faults.append(f"{source.relative_to(root)}: the folder is not in BREVO_MODULES")
        continue
    for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
        found = include.match(line)
        if not found:
            continue
        target = module_of(found.group(1))
        if target is None or target == own:
            continue
        upward = rank[target] > rank[own] and target != "base"
        if own in isolated or upward:
            faults.append(f"{source.relative_to(root)}:{number}: {own} includes {target} ({found.group(1)})")

for fault in faults:
    print(fault)
if faults:
    sys.exit(f"check_layers: {len(faults)} include(s) break the layers")
print(f"check_layers: {len(order)} modules, every include points down")
