#!/usr/bin/env python3
"""Fails when a release build was not made as a tested build was.

    scripts/compare-builds.py RELEASE_BUILD TESTED_BUILD [--objdump OBJDUMP SHIPPED TESTED]...

Every source file that both build trees compile must be compiled with the
same options: each tree's compile_commands.json is read, and the options
are compared less those that only name places (-ffile-prefix-map, the
object and dependency files, the trees' own folders) or only warn (-W...,
which change no code). Each --objdump pair compares the vector instructions
(those naming an xmm, ymm or zmm register) of a shipped program with those
of the tested build's: the same code generation gives the same count of
each instruction. Prints one line for each difference.
"""

import collections
import json
import pathlib
import shlex
import subprocess
import sys

# Options followed by a value that names a place only.
PLACE_OPTIONS = {"-o", "-MF", "-MT", "-MQ"}
# Options, alone or with their value attached, that name a place or change no code.
IGNORED_PREFIXES = ("-ffile-prefix-map=", "-fdebug-prefix-map=", "-fmacro-prefix-map=", "-fdiagnostics-color")
IGNORED = {"-MD", "-MMD", "-c"}


def home_directory(build):
    for line in (build / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="):
            return line.split("=", 1)[1]
    sys.exit(f"compare-builds: {build}: no CMAKE_HOME_DIRECTORY in CMakeCache.txt")


def options_by_file(build):
    """Each compiled file, named from the top of its source tree, with its options."""
    source = home_directory(build)
    places = sorted({source, str(build.resolve())}, key=len, reverse=True)
    compiled = {}
    for entry in json.loads((build / "compile_commands.json").read_text(encoding="utf-8")):
        arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        file = pathlib.Path(entry["file"]).resolve()
        # Sources from outside the tree (GoogleTest's) are no part of a release.
        if not file.is_relative_to(pathlib.Path(source).resolve()):
            continue
        name = str(file.relative_to(pathlib.Path(source).resolve()))
        kept = []
        skip_value = False
        for argument in arguments[1:]:
            if skip_value:
                skip_value = False
                continue
            if argument in PLACE_OPTIONS:
                skip_value = True
                continue
            if argument in IGNORED or argument.startswith(IGNORED_PREFIXES):
                continue
            if argument.startswith("-W") and not argument.startswith(("-Wa,", "-Wp,", "-Wl,")):
                continue
            if pathlib.Path(argument).name == pathlib.Path(entry["file"]).name:
                continue  # the source file itself
            for place in places:
                argument = argument.replace(place, "<tree>")
            kept.append(argument)
        compiled[name] = (pathlib.Path(arguments[0]).name, kept)
    return compiled


def compare_options(release, tested):
    shipped = options_by_file(release)
    tried = options_by_file(tested)
    differences = 0
    for name, (compiler, options) in sorted(shipped.items()):
        if name not in tried:
            print(f"{name}: compiled for the release, not by the tested build {tested}")
            differences += 1
            continue
        tested_compiler, tested_options = tried[name]
        if compiler != tested_compiler:
            print(f"{name}: the release compiles it with {compiler}, the tested build with {tested_compiler}")
            differences += 1
        only_release = [option for option in options if option not in tested_options]
        only_tested = [option for option in tested_options if option not in options]
        if only_release or only_tested or options != tested_options:
            print(f"{name}: the release's options differ from the tested build's:"
                  f" only the release {' '.join(only_release) or '-'};"
                  f" only the tested build {' '.join(only_tested) or '-'}"
                  + ("" if only_release or only_tested else "; the same options in another order"))
            differences += 1
    return differences, len(shipped)


def vector_instructions(objdump, program):
    counts = collections.Counter()
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", program], check=True, capture_output=True,
                             text=True).stdout
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) < 2 or not fields[0].rstrip().endswith(":"):
            continue
        instruction = fields[1].split(None, 1)
        if len(instruction) == 2 and any(register in instruction[1] for register in ("%xmm", "%ymm", "%zmm")):
            counts[instruction[0]] += 1
    return counts


def compare_code(objdump, shipped, tested):
    release = vector_instructions(objdump, shipped)
    tried = vector_instructions(objdump, tested)
    total = sum(release.values())
    print(f"{shipped}: {total} vector instructions, the tested build's {tested}: {sum(tried.values())}")
    if release == tried:
        return 0
    changed = sorted(set(release) | set(tried), key=lambda name: -abs(release[name] - tried[name]))
    print("  differing (release, tested): " +
          ", ".join(f"{name} {release[name]} {tried[name]}" for name in changed[:8] if release[name] != tried[name]))
    return 1


def main(argv):
    if len(argv) < 3 or (len(argv) - 3) % 4 != 0 or any(argv[i] != "--objdump" for i in range(3, len(argv), 4)):
        sys.exit(__doc__)
    release, tested = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    differences, files = compare_options(release, tested)
    print(f"{release}: {files} files compiled, {differences} with options other than {tested}'s")
    for i in range(3, len(argv), 4):
        differences += compare_code(argv[i + 1], argv[i + 2], argv[i + 3])
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
