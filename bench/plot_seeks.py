#!/usr/bin/env python3
"""Plots the seek cost against the target's distance from the start.

    bench/plot_seeks.py OUT.png LABEL=RUN.txt [LABEL=RUN.txt ...]

Each RUN.txt is the output of one opx_bench run (natively or the Windows
build under Wine); its "seek-row" lines give, for each target, the cost in
ms without a table, after one full play, after one seek to the end, and of a
forward skip from the start. Prints the same figures as a Markdown table.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLUMNS = ("no table", "played once", "skipped over", "forward skip")


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8", errors="replace") as run:
        for line in run:
            fields = line.split()
            if len(fields) >= 6 and fields[0] == "seek-row":
                values = [None if text == "-" else float(text) for text in fields[2:6]]
                rows.append((int(fields[1]), values))
    if not rows:
        sys.exit(f"{path}: no seek-row lines (run opx_bench with its Seek cases)")
    return rows


def main(argv):
    if len(argv) < 3 or any("=" not in run for run in argv[2:]):
        sys.exit(__doc__)
    runs = [(label, read_rows(path)) for label, path in (run.split("=", 1) for run in argv[2:])]

    print("| target (from the start) | " + " | ".join(f"{label}: {column}, ms" for label, _ in runs
                                                   for column in ("no table", "played once")) + " |")
    print("|---" * (1 + 2 * len(runs)) + "|")
    for index, (seconds, _) in enumerate(runs[0][1]):
        cells = []
        for _, rows in runs:
            values = rows[index][1]
            cells += [f"{values[0]:.3f}" if values[0] is not None else "-",
                      f"{values[1]:.4f}" if values[1] is not None else "-"]
        print(f"| {seconds // 60}:{seconds % 60:02d} | " + " | ".join(cells) + " |")

    figure, axes = plt.subplots(figsize=(8, 5))
    styles = ("-", "--", ":", "-.")
    for (label, rows), style in zip(runs, styles):
        minutes = [seconds / 60 for seconds, _ in rows]
        for column, marker in zip(range(len(COLUMNS)), "os^x"):
            points = [(m, values[column]) for m, (_, values) in zip(minutes, rows) if values[column] is not None]
            if points:
                axes.plot(*zip(*points), style, marker=marker, color=f"C{column}",
                          label=f"{label}: {COLUMNS[column]}")
    axes.set_yscale("log")
    axes.set_xlabel("target's distance from the start (minutes)")
    axes.set_ylabel("cost of one seek (ms, log scale)")
    axes.set_title("Seeks in an hour of 44.1 kHz compressed audio")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(argv[1], dpi=100)


if __name__ == "__main__":
    main(sys.argv)
