#!/usr/bin/env python3
"""One build's in-memory speed as a fraction of another's, from their
kernel_bench tables.

Usage: bench/compare.py BASE.md OTHER.md   (each the output of one build's
kernel_bench on the same data in the same run; bench/run compares the
64-bit Windows build with the Linux x86-64 one, which run the same kernels
for the same processor).  Prints a Markdown table of OTHER's GiB/s over
BASE's for every shape (and every reading on its sets), text convention and
path that both measured.
"""
import re
import sys


def read_table(path):
    """The build's name, its paths and {(data, text, path): GiB/s}, from the
    table of the plain sets and that of the readings (whose data is the set
    and its reading)."""
    with open(path) as f:
        lines = f.read().splitlines()
    m = re.match(r"kernel_bench: (\S+) (\S+),", lines[0])
    name = f"{m.group(1)} {m.group(2).replace('x86_64', 'x86-64')}"
    figures, paths = {}, None
    for header in (l for l in lines if l.startswith("| data | text |") or l.startswith("| data | reading | text |")):
        columns = [c.strip() for c in header.strip("|").split("|")]
        keys = columns.index("text")
        paths = paths or columns[keys + 1:]
        for line in lines[lines.index(header) + 2:]:
            if not line.startswith("|"):
                break
            cells = [c.strip() for c in line.strip("|").split("|")]
            data = " ".join(cells[:keys])
            for path, cell in zip(columns[keys + 1:], cells[keys + 1:]):
                value = re.match(r"[0-9.]+", cell)
                if value:
                    figures[(data, cells[keys], path)] = float(value.group(0))
    return name, paths, figures


def main():
    base_name, base_paths, base = read_table(sys.argv[1])
    name, paths, other = read_table(sys.argv[2])
    paths = [p for p in paths if p in base_paths]
    keys = list(dict.fromkeys((shape, text) for shape, text, _ in other))
    print(f"{name} build over the {base_name} build, GiB/s in memory (1.00: as fast):")
    print("\n| data | text | " + " | ".join(paths) + " |")
    print("|---|---|" + "---|" * len(paths))
    for shape, text in keys:
        cells = []
        for p in paths:
            a, b = base.get((shape, text, p)), other.get((shape, text, p))
            cells.append(f"{b / a:.2f}" if a and b else "-")
        print(f"| {shape} | {text} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
