#!/usr/bin/env python3
"""Side-by-side throughput of tsv2csv and a plain copy on the same data, in one run.

Usage: bench/bench.py [--runs N] [--callgrind] [--windows [BUILD ...]] [--only PART ...]
(from the project root, after `cmake --workflow --preset release`, and for
--windows the mingw32 build, or the builds named: mingw32, mingw64;
`bench/run` does all of it)

Prints Markdown sections: tsv2csv beside the general CSV tools a user would
pick instead (those installed), on one data set in one hyperfine run; then
median MB/s of input (with the spread, min-max), tsv2csv as a fraction of the
copy on the same path, and on Linux max RSS; the worst input shapes; the
quoted and escaped readings beside cat and the default reading of the same
file (into /dev/null, and through a pipe pinned to two CPUs beside cat of the
same output; --cores A,B picks them), their instructions on every pattern,
and beside the tools that read the same forms; the program on parts of
a file at once.  On Linux the copy is cat; under wine
(--windows) it is bench/copy_win32.cpp, built with the same compiler and flags
as each tsv2csv.exe (32-bit or 64-bit).  Timing uses hyperfine when it is installed, else its own
repeated runs.  --callgrind adds user-space instructions per input byte (16
MiB of each main shape, all 32 MiB of each worst-case shape; needs valgrind).
"""
import argparse
import csv
import io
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
WINDOWS_BUILDS = {"mingw32": "Windows i686 under wine", "mingw64": "Windows x86-64 under wine64"}
WINE_RUN = os.path.join(ROOT, "tests", "wine-run")
MB = 1e6

PATHS = {
    "file > /dev/null": "{tool} < {data} > /dev/null",
    "file | cat > /dev/null": "{tool} < {data} | cat > /dev/null",
    "file > file": "{tool} < {data} > {out}",
}
NULL = "file > /dev/null"
REALISTIC = ("realistic", "realistic-crlf", "realistic-utf16")


def time_commands(commands, runs):
    """Median, min and max wall seconds of each command."""
    if shutil.which("hyperfine"):
        with tempfile.NamedTemporaryFile(suffix=".json") as f:
            # Its warnings about outliers would break the tables: the spread says as much.
            r = subprocess.run(["hyperfine", "--style", "none", "--warmup", "2", "--runs", str(runs),
                                "--export-json", f.name] + commands,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                sys.exit(r.stderr)
            results = json.load(f)["results"]
        return [(r["median"], r["min"], r["max"]) for r in results]
    for cmd in commands:
        subprocess.run(cmd, shell=True, check=True)  # warm-up
    # A run of each command in turn, so that a change in the load of the
    # machine weighs on every command of a row alike, not on one of them.
    samples = [[] for _ in commands]
    for _ in range(runs):
        for cmd, times in zip(commands, samples):
            start = time.perf_counter()
            subprocess.run(cmd, shell=True, check=True)
            times.append(time.perf_counter() - start)
    return [(statistics.median(t), min(t), max(t)) for t in samples]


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


def callgrind_per_byte(data, limit=16 << 20, args=()):
    """User-space instructions per input byte of the program with args, from
    callgrind, on the first `limit` bytes."""
    sample = data
    if os.path.getsize(data) > limit:
        sample = data + f".{limit >> 20}m"
        if not os.path.exists(sample):
            with open(data, "rb") as src, open(sample, "wb") as dst:
                dst.write(src.read(limit))
    with open(sample, "rb") as fin, open(os.devnull, "wb") as null:
        r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", PROG, *args],
                           stdin=fin, stdout=null, stderr=subprocess.PIPE, text=True)
    # A sample cut inside a quoted field ends with status 1 (and a message), as it should.
    if r.returncode not in ((0, 1) if args else (0,)):
        sys.exit(f"callgrind of {PROG} {' '.join(args)} < {sample}: status {r.returncode}\n{r.stderr}")
    collected = int(re.search(r"Collected : (\d+)", r.stderr).group(1))
    return collected / os.path.getsize(sample)


def callgrind_counts(sample, args=()):
    """Instructions and branch mispredictions (conditional and indirect) of
    the program on the whole of sample, from callgrind's branch simulation."""
    with open(sample, "rb") as fin, open(os.devnull, "wb") as null:
        r = subprocess.run(["valgrind", "--tool=callgrind", "--branch-sim=yes", "--callgrind-out-file=/dev/null",
                            PROG, *args], stdin=fin, stdout=null, stderr=subprocess.PIPE, text=True, check=True)
    ir, _, bcm, _, bim = map(int, re.search(r"Collected : (\d+) (\d+) (\d+) (\d+) (\d+)", r.stderr).groups())
    return ir, bcm + bim


def rate_cell(size, t):
    median, lo, hi = t
    return f"{size / median / MB:.0f} ({size / hi / MB:.0f}-{size / lo / MB:.0f})"


def side_by_side(rows, copy, prog, copy_name, prog_name, runs, callgrind=None):
    """One table: each (shape, path) timed for the copy and the program in the same hyperfine call."""
    out = os.path.join(DATA, "out.csv")
    print(f"\n| data | path | {copy_name} MB/s | {prog_name} MB/s | {prog_name} / {copy_name} |"
          + (" instr/byte |" if callgrind else ""))
    print("|---|---|---|---|---|" + ("---|" if callgrind else ""))
    for shape, path in rows:
        data = os.path.join(DATA, shape + ".tsv")
        size = os.path.getsize(data)
        cmds = [PATHS[path].format(tool=tool, data=data, out=out) for tool in (copy, prog)]
        copy_t, t = time_commands(cmds, runs)
        cells = [shape, f"`{path.replace('|', '&#124;')}`", rate_cell(size, copy_t), rate_cell(size, t),
                 f"{copy_t[0] / t[0]:.2f}"]
        if callgrind:
            cells.append(f"{callgrind(data):.2f}" if path == NULL else "")
        print("| " + " | ".join(cells) + " |", flush=True)
    if os.path.exists(out):
        os.remove(out)


def worst_shapes(runs, callgrind):
    """Every repeated pattern into /dev/null, and which of them is the slowest."""
    shapes = sorted(f[len("shape-"):-len(".tsv")] for f in os.listdir(DATA)
                    if f.startswith("shape-") and f.endswith(".tsv"))
    print("\n| pattern (32 MiB) | cat MB/s | tsv2csv MB/s | tsv2csv / cat |" + (" instr/byte |" if callgrind else ""))
    print("|---|---|---|---|" + ("---|" if callgrind else ""))
    results = []
    for shape in shapes:
        data = os.path.join(DATA, f"shape-{shape}.tsv")
        size = os.path.getsize(data)
        cmds = [PATHS[NULL].format(tool=tool, data=data) for tool in ("cat", PROG)]
        cat_t, t = time_commands(cmds, runs)
        instr = callgrind(data, size) if callgrind else None
        results.append((shape, size / t[0] / MB, instr))
        cells = [shape, rate_cell(size, cat_t), rate_cell(size, t), f"{cat_t[0] / t[0]:.2f}"]
        if callgrind:
            cells.append(f"{instr:.2f}")
        print("| " + " | ".join(cells) + " |", flush=True)
    slowest = min(results, key=lambda r: r[1])
    print(f"\nSlowest pattern: {slowest[0]} at {slowest[1]:.0f} MB/s", end="")
    if callgrind:
        costliest = max(results, key=lambda r: r[2])
        print(f"; most instructions: {costliest[0]} at {costliest[2]:.2f} per byte", end="")
    print(".")


# The general tools a user would pick instead, each told to do the same
# conversion where it can: (name in the table, command, program it needs).
PEERS = [
    ("tsv2csv", "{prog}", None),
    ("cat", "cat", "cat"),
    # -N: every line is data, as here (Miller renames a repeated name in a
    # header line, and a header is not what this data has).
    ("Miller", "mlr -N --itsv --ocsv --quote-all cat", "mlr"),
    # -u 3: quotes in the input are text (else a field that starts with one
    # is read as quoted CSV).
    ("csvkit", "csvformat -t -u 3 -U 1", "csvformat"),
    ("Python csv", "python3 {root}/bench/python_csv.py", "python3"),
]
PEER_SIZE = 16 << 20


def peer_data():
    """16 MiB of the realistic rows, cut to 8 fields each (Miller wants as
    many fields in every row as in the first), with line-feed ends."""
    path = os.path.join(DATA, "peers.tsv")
    if not os.path.exists(path):
        with open(os.path.join(DATA, "realistic.tsv"), "rb") as f:
            lines = f.read(2 * PEER_SIZE).split(b"\n")[:-1]
        out, size = [], 0
        for line in lines:
            row = b"\t".join(line.rstrip(b"\r").split(b"\t")[:8]) + b"\n"
            if size + len(row) > PEER_SIZE:
                break
            out.append(row)
            size += len(row)
        with open(path + ".tmp", "wb") as f:
            f.writelines(out)
        os.replace(path + ".tmp", path)
    return path


def peers(runs):
    """tsv2csv, cat and the CSV tools installed, side by side in one hyperfine call."""
    data = peer_data()
    size = os.path.getsize(data)
    present = [(name, cmd.format(prog=PROG, root=ROOT)) for name, cmd, needs in PEERS
               if needs is None or shutil.which(needs)]
    missing = [name for name, _, needs in PEERS if needs and not shutil.which(needs)]
    with open(data, "rb") as f:
        want = subprocess.run(PROG, stdin=f, capture_output=True, check=True).stdout
    same = {}
    for name, cmd in present[1:]:
        with open(data, "rb") as f:
            got = subprocess.run(cmd, shell=True, stdin=f, capture_output=True).stdout
        same[name] = "yes" if got == want else "no"
    same["cat"] = "(a copy)"
    timings = time_commands([f"{cmd} < {data} > /dev/null" for _, cmd in present], runs)
    base = timings[0][0]
    print(f"\n`{os.path.basename(data)}`: {size / (1 << 20):.0f} MiB of the realistic export, its rows cut to "
          f"8 fields; `command < peers.tsv > /dev/null`, {runs} runs of each in one hyperfine call, "
          "median; the last column compares each output with tsv2csv's.")
    print("\n| command | MB/s | time (tsv2csv = 1) | same bytes as tsv2csv |")
    print("|---|---|---|---|")
    for (name, cmd), t in zip(present, timings):
        shown = "tsv2csv" if name == "tsv2csv" else cmd.replace(ROOT + "/", "")
        print(f"| `{shown}` | {size / t[0] / MB:.0f} | {t[0] / base:.2f} | {same.get(name, '-')} |")
    if missing:
        print(f"\nNot installed, so not measured: {', '.join(missing)}.")


def parallel(runs):
    """The realistic export as one file and as 8 parts cut after line feeds,
    converted at once by xargs -P 8 and, where installed, GNU parallel."""
    data = os.path.join(DATA, "realistic.tsv")
    size = os.path.getsize(data)
    with tempfile.TemporaryDirectory(dir=DATA) as tmp:
        subprocess.run(["split", "-n", "l/8", "-d", data, os.path.join(tmp, "part")], check=True)
        out = os.path.join(tmp, "out.csv")
        def each(redirect):
            return f"printf '%s\\n' {tmp}/part0? | xargs -P 8 -I{{}} sh -c '{PROG} < {{}} {redirect}'"
        rows = [
            ("`cat realistic.tsv > /dev/null`", f"cat {data} > /dev/null"),
            ("`tsv2csv < realistic.tsv > /dev/null`", f"{PROG} < {data} > /dev/null"),
            ("`xargs -P 8`, 8 parts `> /dev/null`", each("> /dev/null")),
            ("`cat realistic.tsv > out.csv`", f"cat {data} > {out}"),
            ("`tsv2csv < realistic.tsv > out.csv`", f"{PROG} < {data} > {out}"),
            ("`xargs -P 8`, 8 parts, each `> part.csv`", each("> {}.csv")),
            ("the same, then `cat part*.csv > out.csv`", each("> {}.csv") + f" && cat {tmp}/part0?.csv > {out}"),
        ]
        if shutil.which("parallel"):
            par = f"parallel --will-cite --pipepart -a {data} --block -1 -j 8 -k {PROG}"
            rows[3:3] = [("`parallel --pipepart -k > /dev/null`", par + " > /dev/null")]
            rows.append(("`parallel --pipepart -k > out.csv`", par + f" > {out}"))
        timings = time_commands([cmd for _, cmd in rows], runs)
    print("\nEvery complete line converts on its own, so parts of a file cut after line feeds, "
          "converted apart and joined in order, are the conversion of the whole file (the "
          "end-to-end tests check it), and the program drops into the tools that spread a filter "
          "over cores or machines. On one machine:")
    print(f"\n`{os.path.basename(data)}` ({size >> 20} MiB) as one file and as 8 parts cut with "
          f"`split -n l/8 -d`, `xargs -P 8` as `printf '%s\\n' part0? | xargs -P 8 -I{{}} sh -c "
          f"'tsv2csv < {{}} > {{}}.csv'`, GNU parallel as `parallel --pipepart -a realistic.tsv "
          f"--block -1 -j 8 -k tsv2csv`; {runs} runs each, median ms (min-max), and MB/s of input.")
    print("\n| command | ms | MB/s |")
    print("|---|---|---|")
    for (name, _), (median, lo, hi) in zip(rows, timings):
        print(f"| {name} | {median * 1e3:.0f} ({lo * 1e3:.0f}-{hi * 1e3:.0f}) | {size / median / MB:.0f} |")
    if not shutil.which("parallel"):
        print("\nGNU parallel is not installed, so not measured.")


# The readings' sets (bench/gen_data.py) and the option that reads each: the
# realistic rows in three forms, then the prose table as databases and
# spreadsheets export it, with LF and with CR LF record ends.
READINGS = [("quoted-minimal", "--quoted"), ("quoted-all", "--quoted"), ("escaped", "--escaped")] + [
    (f"prose-{form}{ends}", option) for form, option in (("minimal", "--quoted"), ("text-quoted", "--quoted"),
                                                         ("escaped", "--escaped")) for ends in ("", "-crlf")]
# Into /dev/null, the least fraction of the default reading of the same bytes.
NULL_TARGET = {"--quoted": 0.9, "--escaped": 0.85}
# Through a pipe, the least fraction of the default reading's time through
# the same pipe: where users run it, a reading is to cost nothing extra.
PIPE_TARGET = 0.95
PINNED = "taskset -c {a} {tool} < {data} | taskset -c {b} cat > /dev/null"


def idlest_cpus(count=2, seconds=1.0):
    """The `count` CPUs of this process's set that were the most idle over `seconds`."""
    def idle():
        with open("/proc/stat") as f:
            return {int(l.split()[0][3:]): int(l.split()[4]) for l in f if re.match(r"cpu\d", l)}
    before = idle()
    time.sleep(seconds)
    after = idle()
    allowed = os.sched_getaffinity(0)
    ranked = sorted((cpu for cpu in after if cpu in allowed), key=lambda c: before.get(c, 0) - after[c])
    return ranked[:count]


def readings(runs, callgrind, cores, cores_given):
    """Each reading beside cat and the default reading of the same file into
    /dev/null; then through a pipe whose ends are pinned to two cores, beside
    the default reading's time through the same pipe and beside cat moving
    the same output bytes through it."""
    print("\n| data | reading | cat MB/s | default MB/s | reading MB/s | reading / default | target | met |"
          + (" instr/byte, default | instr/byte, reading |" if callgrind else ""))
    print("|---|---|---|---|---|---|---|---|" + ("---|---|" if callgrind else ""))
    for shape, option in READINGS:
        data = os.path.join(DATA, shape + ".tsv")
        size = os.path.getsize(data)
        cmds = [PATHS[NULL].format(tool=tool, data=data) for tool in ("cat", PROG, f"{PROG} {option}")]
        cat_t, plain_t, t = time_commands(cmds, runs)
        ratio, target = plain_t[0] / t[0], NULL_TARGET[option]
        cells = [shape, f"`{option}`", rate_cell(size, cat_t), rate_cell(size, plain_t), rate_cell(size, t),
                 f"{ratio:.2f}", f"{target:.2f}", "yes" if ratio >= target else "no"]
        if callgrind:
            cells += [f"{callgrind(data):.2f}", f"{callgrind(data, args=[option]):.2f}"]
        print("| " + " | ".join(cells) + " |", flush=True)

    a, b = cores
    print(f"\nThrough a pipe, `taskset -c {a} tsv2csv < data | taskset -c {b} cat > /dev/null` (CPUs {a} and {b}, "
          f"{'as given' if cores_given else 'the idlest two at the start'}): MB/s of input. Each row is one "
          "timing call of four commands: the default reading and the reading, then `cat` moving each one's output "
          f"through the same pinned pipe (`taskset -c {a} cat out.csv | taskset -c {b} cat > /dev/null`); the "
          "ratios are times, the cat of an output over the program that writes it.")
    print("\n| data | reading | default MB/s | reading MB/s | reading / default | target | met "
          "| default / cat of its output | reading / cat of its output | output / input bytes |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for shape, option in READINGS:
        data = os.path.join(DATA, shape + ".tsv")
        size = os.path.getsize(data)
        outs = [os.path.join(DATA, f"out-{which}.csv") for which in ("default", "reading")]
        try:
            for argv, out in zip(([PROG], [PROG, option]), outs):
                with open(data, "rb") as fin, open(out, "wb") as fout:
                    subprocess.run(argv, stdin=fin, stdout=fout, check=False)
            progs = [PINNED.format(a=a, b=b, tool=tool, data=data) for tool in (PROG, f"{PROG} {option}")]
            cats = [PINNED.format(a=a, b=b, tool="cat", data=out) for out in outs]
            plain_t, t, cat_plain_t, cat_t = time_commands(progs + cats, runs)
            out_size = os.path.getsize(outs[1])
        finally:
            for out in outs:
                if os.path.exists(out):
                    os.remove(out)
        ratio = plain_t[0] / t[0]
        cells = [shape, f"`{option}`", rate_cell(size, plain_t), rate_cell(size, t), f"{ratio:.2f}",
                 f"{PIPE_TARGET:.2f}", "yes" if ratio >= PIPE_TARGET else "no",
                 f"{cat_plain_t[0] / plain_t[0]:.2f}", f"{cat_t[0] / t[0]:.2f}", f"{out_size / size:.2f}"]
        print("| " + " | ".join(cells) + " |", flush=True)


# No input shape is to cost a reading more than this many times the default
# reading's instructions on the same bytes, unless it stays at or under
# SHAPE_ANY instructions a byte.
SHAPE_TIMES, SHAPE_ANY = 4, 3.0
SHAPE_SAMPLE = 4 << 20  # the patterns repeat, so 4 MiB of each is their count


def reading_shapes(callgrind):
    """Each reading's instructions a byte on every pattern (shape-* and
    reading-shape-*) beside the default reading's on the same bytes."""
    names = sorted(f[:-len(".tsv")] for f in os.listdir(DATA)
                   if f.endswith(".tsv") and (f.startswith("shape-") or f.startswith("reading-shape-")))
    options = ("--quoted", "--escaped")
    print(f"\nEvery pattern under each reading: user-space instructions per byte (callgrind, {SHAPE_SAMPLE >> 20} "
          f"MiB of each), and the reading's over the default reading's; the target: at most {SHAPE_TIMES} times, "
          f"or {SHAPE_ANY:g} a byte or fewer.")
    print("\n| pattern | default | " + " | ".join(f"`{o}` | `{o}` / default" for o in options) + " | met |")
    print("|---|---|" + "---|---|" * len(options) + "---|")
    worst = None
    for name in names:
        data = os.path.join(DATA, name + ".tsv")
        plain = callgrind(data, SHAPE_SAMPLE)
        cells, met = [name, f"{plain:.2f}"], True
        for option in options:
            instr = callgrind(data, SHAPE_SAMPLE, [option])
            cells += [f"{instr:.2f}", f"{instr / plain:.1f}"]
            met = met and (instr <= SHAPE_TIMES * plain or instr <= SHAPE_ANY)
            if worst is None or instr / plain > worst[2]:
                worst = (name, option, instr / plain)
        print("| " + " | ".join(cells + ["yes" if met else "no"]) + " |", flush=True)
    if worst:
        print(f"\nMost over the default reading: `{worst[1]}` on {worst[0]}, {worst[2]:.1f} times.")


# The sets the tools that read a form are timed on: the realistic rows', and
# the prose table as a database and as pandas write it.
PEER_READINGS = READINGS[:3] + [("prose-minimal", "--quoted"), ("prose-escaped", "--escaped")]
# The tools that read one of the forms, told to write every field quoted:
# (name, command, program it needs, the sets it reads).
QUOTED = ("quoted-minimal", "quoted-all", "prose-minimal")
READING_PEERS = [
    ("cat", "cat", "cat", QUOTED + ("escaped", "prose-escaped")),
    # Miller's TSV decodes \t \n \r \\ and keeps \N as text (measured: its
    # output differs from tsv2csv --escaped's in the NULLs alone).
    ("Miller", "mlr -N --itsv --ocsv --quote-all cat", "mlr", ("escaped", "prose-escaped")),
    # Without -u: a field that starts with a quote is a quoted field.  It
    # writes a CR inside a cell as a line feed (measured: the one difference).
    ("csvkit", "csvformat -t -U 1", "csvformat", QUOTED),
    ("Python csv", "python3 {root}/bench/python_csv.py --quoted", "python3", QUOTED),
]


def reading_peer_data(shape):
    """16 MiB of a reading's set, its rows cut to 8 fields (as peers.tsv's, for
    Miller) and written again in the set's own form."""
    path = os.path.join(DATA, f"peers-{shape}.tsv")
    if os.path.exists(path):
        return path
    with open(os.path.join(DATA, shape + ".tsv"), encoding="utf-8", newline="") as f:
        if shape.endswith("escaped"):  # a line break in a value is \n, so each line is a record
            records = ("\t".join(line.rstrip("\n").split("\t")[:8]) + "\n" for line in f)
        else:
            quoting = csv.QUOTE_ALL if shape == "quoted-all" else csv.QUOTE_MINIMAL
            out = io.StringIO()
            # The prose sets without -crlf end their records in LF, as pandas does.
            end = "\n" if shape.startswith("prose-") and not shape.endswith("-crlf") else "\r\n"
            writer = csv.writer(out, dialect="excel-tab", quoting=quoting, lineterminator=end)
            def cut(rows):
                for row in rows:
                    out.seek(0)
                    out.truncate()
                    writer.writerow(row[:8])
                    yield out.getvalue()
            records = cut(csv.reader(f, dialect="excel-tab"))
        with open(path + ".tmp", "wb") as dst:
            size = 0
            for record in records:
                b = record.encode()
                if size + len(b) > PEER_SIZE:
                    break
                dst.write(b)
                size += len(b)
    os.replace(path + ".tmp", path)
    return path


def reading_peers(runs):
    """Each reading beside the default reading, cat and the tools installed that
    read the same form, in one hyperfine call a set."""
    missing = sorted({name for name, _, needs, _ in READING_PEERS if not shutil.which(needs)})
    print(f"\n`peers-<data>.tsv`: {PEER_SIZE >> 20} MiB of each set, its rows cut to 8 fields; "
          f"`command < peers-<data>.tsv > /dev/null`, {runs} runs of each in one hyperfine call a set, median; "
          "the last column compares each output with that of tsv2csv's reading.")
    print("\n| data | command | MB/s | time (tsv2csv's reading = 1) | same bytes as tsv2csv's reading |")
    print("|---|---|---|---|---|")
    for shape, option in PEER_READINGS:
        data = reading_peer_data(shape)
        size = os.path.getsize(data)
        present = [(f"tsv2csv {option}", f"{PROG} {option}"), ("tsv2csv", PROG)]
        present += [(name, cmd.format(root=ROOT)) for name, cmd, needs, sets in READING_PEERS
                    if shape in sets and shutil.which(needs)]
        with open(data, "rb") as f:
            want = subprocess.run(present[0][1].split(), stdin=f, capture_output=True, check=True).stdout
        same = {}
        for name, cmd in present[1:]:
            with open(data, "rb") as f:
                got = subprocess.run(cmd, shell=True, stdin=f, capture_output=True).stdout
            same[name] = "yes" if got == want else "no"
        same.update({"cat": "(a copy)", "tsv2csv": "(the default reading)"})
        timings = time_commands([f"{cmd} < {data} > /dev/null" for _, cmd in present], runs)
        base = timings[0][0]
        for (name, cmd), t in zip(present, timings):
            shown = name if name.startswith("tsv2csv") else cmd.replace(ROOT + "/", "")
            print(f"| {shape} | `{shown}` | {size / t[0] / MB:.0f} | {t[0] / base:.2f} | {same.get(name, '-')} |")
    if missing:
        print(f"\nNot installed, so not measured: {', '.join(missing)}.")


# The UTF-16 sets and their UTF-8 twins, the same text (bench/gen_data.py).
UTF16_TWINS = [("realistic-utf16", "realistic-crlf"), ("cjk-utf16", "cjk-utf8"), ("export-mix-utf16", "export-mix")]
UTF16_NULL_TARGET = 1.0  # into /dev/null, the UTF-16 byte rate over the twin's
UTF16_PIPE_TARGET = 0.9  # through the pinned pipe, of cat moving the UTF-16 input


def utf16_sample(data, limit=16 << 20):
    """The first `limit` bytes of a UTF-16 set and the same characters in
    UTF-8 (a high surrogate cut from its pair left out of both)."""
    path, twin = data + f".{limit >> 20}m", data + f".{limit >> 20}m.utf8"
    if not os.path.exists(twin):
        with open(data, "rb") as f:
            raw = f.read(limit)
        units = len(raw) // 2 * 2
        if units >= 2 and 0xD8 <= raw[units - 1] <= 0xDB:
            units -= 2
        with open(path, "wb") as f:
            f.write(raw[:units])
        with open(twin + ".tmp", "wb") as f:
            f.write(raw[2:units].decode("utf-16-le", "surrogatepass").encode("utf-8", "surrogatepass"))
        os.replace(twin + ".tmp", twin)
    return path, twin


def utf16(runs, callgrind, cores, cores_given):
    """Each UTF-16 set beside its UTF-8 twin into /dev/null, and beside cat
    moving it through the pinned pipe; with callgrind, the instructions and
    branch mispredictions of the same characters in both encodings."""
    print("\n| data | UTF-8 twin | twin MB/s | UTF-16 MB/s | UTF-16 / twin | target | met | per character |")
    print("|---|---|---|---|---|---|---|---|")
    for shape, twin in UTF16_TWINS:
        data, twin_data = (os.path.join(DATA, s + ".tsv") for s in (shape, twin))
        twin_t, t = time_commands([PATHS[NULL].format(tool=PROG, data=d) for d in (twin_data, data)], runs)
        twin_rate, rate = os.path.getsize(twin_data) / twin_t[0], os.path.getsize(data) / t[0]
        cells = [shape, twin, rate_cell(os.path.getsize(twin_data), twin_t), rate_cell(os.path.getsize(data), t),
                 f"{rate / twin_rate:.2f}", f"{UTF16_NULL_TARGET:.2f}", "yes" if rate / twin_rate >= UTF16_NULL_TARGET else "no"]
        # Bytes a character in each encoding, from the same text.
        sample, twin_sample = utf16_sample(data)
        cells.append(f"{rate / twin_rate * os.path.getsize(twin_sample) / os.path.getsize(sample):.2f}")
        print("| " + " | ".join(cells) + " |", flush=True)

    a, b = cores
    print(f"\nThrough a pipe pinned to CPUs {a} and {b} ({'as given' if cores_given else 'the idlest two at the start'}), "
          f"`taskset -c {a} tsv2csv < data | taskset -c {b} cat > /dev/null` beside `cat` moving the same UTF-16 "
          "input through it, in one timing call a set: MB/s of input.")
    print("\n| data | cat MB/s | tsv2csv MB/s | tsv2csv / cat | target | met |")
    print("|---|---|---|---|---|---|")
    for shape, _ in UTF16_TWINS:
        data = os.path.join(DATA, shape + ".tsv")
        size = os.path.getsize(data)
        cat_t, t = time_commands([PINNED.format(a=a, b=b, tool=tool, data=data) for tool in ("cat", PROG)], runs)
        ratio = cat_t[0] / t[0]
        cells = [shape, rate_cell(size, cat_t), rate_cell(size, t), f"{ratio:.2f}", f"{UTF16_PIPE_TARGET:.2f}",
                 "yes" if ratio >= UTF16_PIPE_TARGET else "no"]
        print("| " + " | ".join(cells) + " |", flush=True)

    if not callgrind:
        return
    print("\nThe same characters in both encodings (the first 16 MiB of each UTF-16 set, and its text in UTF-8): "
          "user-space instructions per character and branch mispredictions, from callgrind's branch simulation "
          "(`valgrind --tool=callgrind --branch-sim=yes`); the transcoder's own are the difference.")
    print("\n| data | characters | instr/char, UTF-16 | instr/char, UTF-8 | mispredictions, UTF-16 "
          "| mispredictions, UTF-8 | difference | difference per 1000 characters |")
    print("|---|---|---|---|---|---|---|---|")
    for shape, _ in UTF16_TWINS:
        sample, twin = utf16_sample(os.path.join(DATA, shape + ".tsv"))
        chars = len(open(twin, "rb").read().decode("utf-8", "surrogatepass"))
        (ir16, miss16), (ir8, miss8) = callgrind_counts(sample), callgrind_counts(twin)
        cells = [shape, f"{chars}", f"{ir16 / chars:.2f}", f"{ir8 / chars:.2f}", f"{miss16}", f"{miss8}",
                 f"{miss16 - miss8}", f"{(miss16 - miss8) * 1000 / chars:.1f}"]
        print("| " + " | ".join(cells) + " |", flush=True)


def windows(runs, build):
    """tsv2csv.exe beside the plain copy of the same build under wine, in the build's prefix."""
    folder = os.path.join(ROOT, "build", build)
    os.environ.update(WINEPREFIX=os.path.join(folder, "wineprefix"), WINEDEBUG="-all")
    prog = f"{WINE_RUN} {os.path.join(folder, 'tsv2csv.exe')}"
    copy = f"{WINE_RUN} {os.path.join(folder, 'bench', 'plain_copy.exe')}"
    try:
        # wine-run starts the prefix's server (wineserver -p) once, before any timing.
        subprocess.run(f"{copy} < /dev/null", shell=True, check=True)
        rows = [(shape, path) for shape in REALISTIC for path in PATHS]
        side_by_side(rows, copy, prog, "copy", "tsv2csv.exe", runs)
        (copy_t, t) = time_commands([f"{tool} < /dev/null > /dev/null" for tool in (copy, prog)], runs)
        print(f"\nStart-up under wine (empty input, included in every figure above): copy {copy_t[0] * 1e3:.0f} ms "
              f"({copy_t[1] * 1e3:.0f}-{copy_t[2] * 1e3:.0f}), tsv2csv.exe {t[0] * 1e3:.0f} ms "
              f"({t[1] * 1e3:.0f}-{t[2] * 1e3:.0f}).")
    finally:
        subprocess.run(["wineserver", "-k"], check=False)


def load():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parts = ("peers", "paths", "shapes", "readings", "utf16", "windows", "parallel")
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--windows", nargs="*", choices=list(WINDOWS_BUILDS),
                    help="also tsv2csv.exe and the copy under wine, of each build named (default mingw32)")
    ap.add_argument("--only", nargs="+", choices=parts, default=parts, help="run only these parts")
    ap.add_argument("--cores", type=lambda v: [int(c) for c in v.split(",")], metavar="A,B",
                    help="the two CPUs of the readings' pinned pipe (default: the idlest two at the start)")
    args = ap.parse_args()
    if args.cores is not None and (len(args.cores) != 2 or args.cores[0] == args.cores[1]):
        ap.error("--cores takes two different CPUs, as A,B")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_data.py"), DATA], check=True,
                   stdout=subprocess.DEVNULL)
    callgrind = callgrind_per_byte if args.callgrind else None
    timing = (f"{'hyperfine' if shutil.which('hyperfine') else 'own timing'}, {args.runs} runs: "
              "MB/s of input, median (min-max).")
    print(f"Measured on {time.strftime('%Y-%m-%d')}, {os.cpu_count()} CPUs, {load()} at the start.")

    if "peers" in args.only:
        print("\n## Beside the tools a user would pick instead")
        peers(args.runs)

    if "paths" in args.only:
        print(f"\n## Linux x86-64: tsv2csv beside cat\n\n{timing}")
        rows = [(shape, path) for shape in REALISTIC for path in PATHS] + [(s, NULL) for s in ("cjk-utf16", "tabs", "quotes", "plain")]
        side_by_side(rows, "cat", PROG, "cat", "tsv2csv", args.runs, callgrind)
        realistic = os.path.join(DATA, "realistic.tsv")
        stream = f"for i in $(seq 16); do cat {realistic}; done"
        cat_rss, rss = max_rss_kib(["cat"], stream), max_rss_kib([PROG], stream)
        print(f"\nMax RSS on a 4 GiB stream through a pipe: cat {cat_rss} KiB, tsv2csv {rss} KiB "
              f"(difference {rss - cat_rss} KiB)")

    if "shapes" in args.only:
        print(f"\n## Linux x86-64: the worst shapes, into /dev/null\n\n{timing}")
        worst_shapes(args.runs, callgrind)

    if "readings" in args.only:
        print("\n## The quoted and escaped readings\n")
        with open(os.path.join(ROOT, "bench", "speed-readings.md")) as f:
            print(f.read().rstrip())
        print(f"\n{timing}")
        readings(args.runs, callgrind, args.cores or idlest_cpus(), args.cores is not None)
        if callgrind:
            reading_shapes(callgrind)
        if "peers" in args.only:
            reading_peers(args.runs)

    if "utf16" in args.only:
        print("\n## UTF-16 beside the same text in UTF-8\n")
        print("A UTF-16 file of mostly ASCII text holds about twice the bytes of the same text in UTF-8, so a byte "
              "rate of 1.0 of the UTF-8 twin's is half its speed in characters; ideographs take 2 bytes in UTF-16 "
              "and 3 in UTF-8. The last column is the ratio of the rates in characters.")
        print(f"\n{timing}")
        utf16(args.runs, callgrind, args.cores or idlest_cpus(), args.cores is not None)

    if args.windows is not None and "windows" in args.only:
        for build in args.windows or ["mingw32"]:
            print(f"\n## {WINDOWS_BUILDS[build]}: tsv2csv.exe beside a plain copy\n\n{timing}")
            windows(args.runs, build)

    if "parallel" in args.only:
        print("\n## Beyond one machine: parts of a file at once")
        parallel(args.runs)

    print(f"\nAt the end: {load()}.")


if __name__ == "__main__":
    main()
