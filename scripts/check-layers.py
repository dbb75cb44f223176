#!/usr/bin/env python3
"""Fails when a layer of the product includes a header of a layer above it.

    scripts/check-layers.py [SOURCE_DIR]

The layers are the folders under SOURCE_DIR/src, whose headers are named
from there ("stream/pcm_stream.h"). From low to high (folders on one line
share a rank):

    platform
    codec
    stream
    report, audio      what the tool, the web page and the fuzzers share
    host_interfaces    the host's interfaces, as the modules and their hosts declare them
    record_module, decoder_module, module_loader, lib
                       the two modules, the loader that hosts use, the C library
    tools, web, gst, audacious, vlc, mpv, sox, python
                       the programs, and the plugins of other programs over the library

A file may include headers of its own folder and of lower ranks. Folders of
one rank include nothing of each other: a module (record_module,
decoder_module) must not lean on the loader that hosts use (module_loader),
nor the loader on a module's insides, and the C library stands beside them,
not on them. tests, bench and fuzz, at the top of the tree, sit above them
all and are not checked. A layer that a tree lacks (one another branch adds)
is skipped; a folder under src/ that is no layer fails the check, so that
a new one gets its rank here.

Inside tools/ the same rule holds between its folders, from low to high:
process (exit statuses, Ctrl-C), files, then batch and output (decode's
writers), module, then commands and samples.

Every #include of every file in a layer's folder and its subfolders is read,
those in conditional blocks too, since a Windows include breaks the rule on
Windows alone. Each line that breaks the rule is printed as
FILE:LINE: LAYER includes PATH (LAYER).
"""

import pathlib
import re
import sys

LAYERS = [
    ["platform"],
    ["codec"],
    ["stream"],
    ["report", "audio"],
    ["host_interfaces"],
    ["record_module", "decoder_module", "module_loader", "lib"],
    ["tools", "web", "gst", "audacious", "vlc", "mpv", "sox", "python"],
]
TOOL_LAYERS = [
    ["process"],
    ["files"],
    ["batch", "output"],
    ["module"],
    ["commands", "samples"],
]
# Nothing of the product may include these.
ABOVE_ALL = ["tests", "bench", "fuzz"]
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".in", ".rc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def rank_in(layers, folder):
    for rank, folders in enumerate(layers):
        if folder in folders:
            return rank
    return None


def rank(folder):
    if folder in ABOVE_ALL:
        return len(LAYERS)
    return rank_in(LAYERS, folder)


def tool_rank(folder):
    return rank_in(TOOL_LAYERS, folder)


def breaks_rule(rank_of, including, included):
    """True when folder `including` may not include folder `included`: the
    included one ranks beside or above it."""
    if including == included:
        return False
    lower, upper = rank_of(including), rank_of(included)
    return lower is not None and upper is not None and upper >= lower


def included_path(root, including, name):
    """The path that an include names, from src/ for the product's headers
    and from the top for those of tests, bench and fuzz, or None for a header
    from outside the tree."""
    # Headers of the tree are named from src/ or the top (the include path
    # of every target); a name relative to the including file also finds one.
    parts = pathlib.PurePosixPath(name).parts
    if rank(parts[0]) is not None:
        return parts
    beside = (including.parent / name).resolve()
    if not beside.is_file():
        return None
    for top in (root / "src", root):
        try:
            return beside.relative_to(top.resolve()).parts
        except ValueError:
            continue
    return None


def violation(layer, source_parts, target_parts):
    """The folders, "LAYER" and "TARGET", of an include that breaks the rule,
    or None."""
    target = target_parts[0]
    if breaks_rule(rank, layer, target):
        return layer, target
    if layer == "tools" and target == "tools" and len(source_parts) > 2 and len(target_parts) > 2:
        if breaks_rule(tool_rank, source_parts[1], target_parts[1]):
            return f"tools/{source_parts[1]}", f"tools/{target_parts[1]}"
    return None


def violations(root):
    found = []
    src = root / "src"
    for folder in sorted(path.name for path in src.iterdir() if path.is_dir()):
        if rank(folder) is None:
            found.append(f"src/{folder}: a folder of no layer (give it its rank in scripts/check-layers.py)")
    for layer in [folder for folders in LAYERS for folder in folders]:
        for path in sorted((src / layer).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            source_parts = path.relative_to(src).parts
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target_parts = included_path(root, path, match.group(1))
                if target_parts is None:
                    continue
                broken = violation(layer, source_parts, target_parts)
                if broken is not None:
                    where = path.relative_to(root).as_posix()
                    found.append(f"{where}:{number}: {broken[0]} includes {match.group(1)} ({broken[1]})")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    if not any((root / "src" / folder).is_dir() for folders in LAYERS for folder in folders):
        print(f"check-layers: no folder of a layer under {root / 'src'}", file=sys.stderr)
        return 2
    found = violations(root)
    for line in found:
        print(line)
    if found:
        order = "; ".join(", ".join(folders) for folders in LAYERS)
        print(f"check-layers: {len(found)} include(s) or folder(s) out of the layers "
              f"(low to high: {order})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
