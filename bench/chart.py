#!/usr/bin/env python3
"""Chart of in-memory throughput by path and platform, from kernel_bench tables.

Usage: bench/chart.py OUT.png TABLE.md...   (each TABLE.md the output of one
kernel_bench build; bench/run writes them into build/bench-results).  Plots
the realistic export's GiB/s for every path and text convention with gnuplot,
the paths in the order of the tables' columns; a path that is not in a build,
or not on its CPU, has no bar.
"""
import os
import re
import subprocess
import sys
import tempfile

SHAPE = "realistic"


def read_table(path):
    """The build's label, its paths and {(text, path): GiB/s} for SHAPE."""
    with open(path) as f:
        lines = f.read().splitlines()
    m = re.match(r"kernel_bench: (\S+) (\S+), .*?, (\d+)-bit", lines[0])
    label = f"{m.group(2).replace('x86_64', 'x86-64')} {m.group(1)} build"
    header = next(l for l in lines if l.startswith("| data |"))
    columns = [c.strip() for c in header.strip("|").split("|")]
    figures = {}
    for line in lines:
        cells = [c.strip() for c in line.strip("|").split("|")]
        if not line.startswith("|") or cells[0] != SHAPE:
            continue
        for name, cell in zip(columns[2:], cells[2:]):
            value = re.match(r"[0-9.]+", cell)
            if value:
                figures[(cells[1], name)] = float(value.group(0))
    return label, columns[2:], figures


def main():
    out, tables = sys.argv[1], sys.argv[2:]
    series = []  # (title, {path: GiB/s})
    paths = []
    for table in tables:
        label, columns, figures = read_table(table)
        paths += [p for p in columns if p not in paths]
        for text in ("Linux", "Windows"):
            series.append((f"{label}, {text} text", {p: v for (t, p), v in figures.items() if t == text}))
    with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as dat:
        for p in paths:
            dat.write(p + " " + " ".join(str(s.get(p, "?")) for _, s in series) + "\n")
    plots = ", ".join(f"'{dat.name}' using {i + 2}:xtic(1) title '{title}'" for i, (title, _) in enumerate(series))
    script = f"""
set terminal pngcairo size 960,540 font ',11' noenhanced
set output '{out}'
set title 'In memory, 16 MiB of the realistic export (bench/kernel_bench); no bar: not in the build or on the CPU'
set ylabel 'GiB/s of input'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set datafile missing '?'
set yrange [0:*]
set grid ytics
set key top left
plot {plots}
"""
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    finally:
        os.remove(dat.name)


if __name__ == "__main__":
    main()
