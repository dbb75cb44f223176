#!/usr/bin/env python3
"""Fails when a layer of the product includes a header of a layer above it.

    scripts/check-layers.py [SOURCE_DIR]

The layers, from low to high: platform, codec, stream, plugin, tools. A file
may include headers of its own layer and of those below it; tests, bench and
fuzz sit above them all and are not checked. Every #include of every file in
a layer's folder and its subfolders is read, those in conditional blocks too,
since a Windows include breaks the rule on Windows alone. Each line that breaks the rule is
printed as FILE:LINE: LAYER includes PATH (LAYER).
"""

import pathlib
import re
import sys

LAYERS = ["platform", "codec", "stream", "plugin", "tools"]
# Nothing of the product may include these.
ABOVE_ALL = ["tests", "bench", "fuzz"]
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".in", ".rc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def rank(folder):
    if folder in LAYERS:
        return LAYERS.index(folder)
    if folder in ABOVE_ALL:
        return len(LAYERS)
    return None


def included_folder(root, including, name):
    """The top folder of the tree that an include names, or None for a header
    from outside the tree."""
    # Headers of the tree are named from its top (the include path of every
    # target); a name relative to the including file also finds one.
    first = pathlib.PurePosixPath(name).parts[0]
    if rank(first) is not None:
        return first
    beside = (including.parent / name).resolve()
    try:
        return beside.relative_to(root.resolve()).parts[0] if beside.is_file() else None
    except ValueError:
        return None


def violations(root):
    found = []
    for layer in LAYERS:
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = included_folder(root, path, match.group(1))
                if target is not None and rank(target) > rank(layer):
                    where = path.relative_to(root).as_posix()
                    found.append(f"{where}:{number}: {layer} includes {match.group(1)} ({target})")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    missing = [layer for layer in LAYERS if not (root / layer).is_dir()]
    if missing:
        print(f"check-layers: no folder {', '.join(missing)} under {root}", file=sys.stderr)
        return 2
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"check-layers: {len(found)} include(s) reach a higher layer "
              f"(low to high: {', '.join(LAYERS)})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
