#!/usr/bin/env python3
"""Side-by-side throughput of cat and tsv2csv on the same data, in one run.

Usage: bench/bench.py [--runs N] [--callgrind]   (from the project root, after
`cmake --workflow --preset release`; `bench/run` does both)

Prints a table: median MB/s of input (with the spread, min-max), tsv2csv as a
fraction of cat on the same path, and max RSS.  Timing uses hyperfine when it
is installed, else its own repeated runs.  --callgrind adds user-space
instructions per input byte on 16 MiB of each shape (needs valgrind).
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "build", "bench-data")
PROG = os.path.join(ROOT, "build", "release", "tsv2csv")
MB = 1e6

PATHS = {
    "file > /dev/null": "{tool} < {data} > /dev/null",
    "file | cat > /dev/null": "{tool} < {data} | cat > /dev/null",
    "file > file": "{tool} < {data} > {out}",
}


def time_commands(commands, runs):
    """Median, min and max wall seconds of each command."""
    if shutil.which("hyperfine"):
        with tempfile.NamedTemporaryFile(suffix=".json") as f:
            subprocess.run(["hyperfine", "--style", "none", "--warmup", "2", "--runs", str(runs),
                            "--export-json", f.name] + commands,
                           check=True, stdout=subprocess.DEVNULL)
            results = json.load(f)["results"]
        return [(r["median"], r["min"], r["max"]) for r in results]
    timings = []
    for cmd in commands:
        subprocess.run(cmd, shell=True, check=True)  # warm-up
        samples = []
        for _ in range(runs):
            start = time.perf_counter()
            subprocess.run(cmd, shell=True, check=True)
            samples.append(time.perf_counter() - start)
        timings.append((statistics.median(samples), min(samples), max(samples)))
    return timings


def max_rss_kib(argv, stdin_cmd):
    """Peak RSS of argv reading the output of stdin_cmd, writing to /dev/null.

    Read from /proc while it runs: the rusage of a child forked from this
    process would count this interpreter's own memory from before the exec.
    """
    feeder = subprocess.Popen(stdin_cmd, shell=True, stdout=subprocess.PIPE)
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, stdin=feeder.stdout, stdout=null)
    feeder.stdout.close()
    peak = 0
    while proc.poll() is None:
        try:
            with open(f"/proc/{proc.pid}/status") as f:
                peak = max(peak, next(int(l.split()[1]) for l in f if l.startswith("VmHWM:")))
        except (OSError, StopIteration):
            pass
        time.sleep(0.01)
    feeder.wait()
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {proc.returncode}")
    return peak


def callgrind_per_byte(data):
    """User-space instructions per input byte, from callgrind, on the first 16 MiB."""
    sample = data + ".16m"
    if not os.path.exists(sample):
        with open(data, "rb") as src, open(sample, "wb") as dst:
            dst.write(src.read(16 << 20))
    with open(sample, "rb") as fin, open(os.devnull, "wb") as null:
        r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", PROG],
                           stdin=fin, stdout=null, stderr=subprocess.PIPE, text=True, check=True)
    collected = int(re.search(r"Collected : (\d+)", r.stderr).group(1))
    return collected / os.path.getsize(sample)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--callgrind", action="store_true")
    args = ap.parse_args()
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_data.py"), DATA], check=True,
                   stdout=subprocess.DEVNULL)
    out = os.path.join(DATA, "out.csv")
    rows = [("realistic", path) for path in PATHS] + [(s, "file > /dev/null") for s in ("tabs", "quotes", "plain")]

    print(f"# {time.strftime('%Y-%m-%d')}, {os.cpu_count()} CPUs, "
          f"{'hyperfine' if shutil.which('hyperfine') else 'own timing'}, {args.runs} runs, median (min-max)")
    print("| data | path | cat MB/s | tsv2csv MB/s | tsv2csv / cat |" + (" instr/byte |" if args.callgrind else ""))
    print("|---|---|---|---|---|" + ("---|" if args.callgrind else ""))
    for shape, path in rows:
        data = os.path.join(DATA, shape + ".tsv")
        size = os.path.getsize(data)
        cmds = [PATHS[path].format(tool=tool, data=data, out=out) for tool in ("cat", PROG)]
        (cat_t, cat_lo, cat_hi), (t, lo, hi) = time_commands(cmds, args.runs)
        rate = lambda s: size / s / MB
        cells = [shape, f"`{path.replace('|', '&#124;')}`",
                 f"{rate(cat_t):.0f} ({rate(cat_hi):.0f}-{rate(cat_lo):.0f})",
                 f"{rate(t):.0f} ({rate(hi):.0f}-{rate(lo):.0f})", f"{cat_t / t:.2f}"]
        if args.callgrind:
            cells.append(f"{callgrind_per_byte(data):.2f}" if path == "file > /dev/null" else "")
        print("| " + " | ".join(cells) + " |", flush=True)
    if os.path.exists(out):
        os.remove(out)

    realistic = os.path.join(DATA, "realistic.tsv")
    stream = f"for i in $(seq 16); do cat {realistic}; done"
    cat_rss, rss = max_rss_kib(["cat"], stream), max_rss_kib([PROG], stream)
    print(f"\nMax RSS on a 4 GiB stream through a pipe: cat {cat_rss} KiB, tsv2csv {rss} KiB "
          f"(difference {rss - cat_rss} KiB)")


if __name__ == "__main__":
    main()
