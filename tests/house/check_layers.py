#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Each folder includes only from the folders below it (CONTRIBUTING.md, "Layers"): a quoted include
"folder/file" must name a folder the including folder may use. Angle-bracket includes (the standard
library, Qt, the system) are not looked at here; which folders may use Qt is said by the CMake targets.

Usage: check_layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

# Folder -> the folders its files may include (its own included).
MAY_INCLUDE = {
    "fpm": {"fpm"},
    "sim": {"sim"},
    "jobs": {"jobs", "fpm"},
    "texts": {"texts", "fpm"},
    "tools": {"tools", "texts", "jobs", "fpm"},
    "controls": {"controls"},
    "app": {"app", "controls", "texts", "jobs", "fpm", "sim"},
    "views": {"views", "app", "controls", "texts", "jobs", "fpm"},
}
# app/main.cpp is the program: it starts the built-in simulated module (sim/). No other app/ file may.
ONLY_FROM = {"sim": {"app/main.cpp"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.M)


def faults(root):
    for folder, allowed in sorted(MAY_INCLUDE.items()):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".hpp", ".h", ".c") or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            text = path.read_text(encoding="utf-8")
            for m in INCLUDE.finditer(text):
                target = m.group(1)
                if target not in MAY_INCLUDE:
                    continue
                line = text.count("\n", 0, m.start()) + 1
                if target not in allowed:
                    yield f"{rel}:{line}: {folder}/ may not include {target}/ (it may include {', '.join(sorted(allowed))})"
                elif target != folder and rel not in ONLY_FROM.get(target, {rel}):
                    yield f"{rel}:{line}: only {', '.join(sorted(ONLY_FROM[target]))} include {target}/"


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = list(faults(pathlib.Path(argv[1])))
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
