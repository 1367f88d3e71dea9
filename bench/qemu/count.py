#!/usr/bin/env python3
"""Guest instructions per input byte of the aarch64 build, counted under qemu.

Usage: bench/qemu/count.py   (from the project root; needs g++-aarch64-linux-gnu
and qemu-user)

Builds the counting plugin for the host, the program with the aarch64 preset
and, for comparison, with the byte loop alone (build/aarch64-portable), then
runs both under qemu-aarch64 on the first 16 MiB of each benchmark shape, as
bench.py does under callgrind on x86-64.  The Windows conventions (CR LF line
ends, 0x1A ends the input) are counted on bench/qemu/windows_filter.cpp, the
same conversion as a filter of its own.  Then the quoted and escaped
readings on their sets, each beside the default reading of the same bytes.
The count covers the whole run (start-up included) and does not vary
between runs.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.join(ROOT, "bench", "qemu")
DATA = os.path.join(ROOT, "build", "bench-data")
PLUGIN = os.path.join(ROOT, "build", "qemu-plugin", "libinsn_count.so")
PROG = os.path.join(ROOT, "build", "aarch64", "tsv2csv")
PORTABLE = os.path.join(ROOT, "build", "aarch64-portable")
SYSROOT = "/usr/aarch64-linux-gnu"
SHAPES = ("realistic", "realistic-crlf", "realistic-utf16", "cjk-utf16", "cjk-utf8", "tabs", "quotes", "plain")
# The readings' sets and the option that reads each, as in bench/bench.py.
READINGS = [("quoted-minimal", "--quoted"), ("quoted-all", "--quoted"), ("escaped", "--escaped")] + [
    (f"prose-{form}{ends}", option) for form, option in (("minimal", "--quoted"), ("text-quoted", "--quoted"),
                                                         ("escaped", "--escaped")) for ends in ("", "-crlf")]


def build():
    sources = [os.path.join(HERE, f) for f in ("insn_count.cpp", "qemu_plugin_api.h")]
    if not os.path.exists(PLUGIN) or os.path.getmtime(PLUGIN) < max(map(os.path.getmtime, sources)):
        os.makedirs(os.path.dirname(PLUGIN), exist_ok=True)
        subprocess.run(["c++", "-std=c++17", "-O2", "-shared", "-fPIC", "-o", PLUGIN, sources[0]], check=True)
    quiet = {"stdout": subprocess.DEVNULL, "cwd": ROOT, "check": True}
    subprocess.run(["cmake", "--preset", "aarch64"], **quiet)
    subprocess.run(["cmake", "--build", "--preset", "aarch64", "--target", "tsv2csv", "windows_filter"], **quiet)
    # Configured every time, as the preset is, so that new targets are known.
    options = [] if os.path.exists(os.path.join(PORTABLE, "CMakeCache.txt")) else [
        "--toolchain", "cmake/aarch64.cmake", "-DCMAKE_BUILD_TYPE=Release", "-DTSV2CSV_PORTABLE=ON",
        "-DBUILD_TESTING=OFF"]
    subprocess.run(["cmake", "-S", ".", "-B", PORTABLE] + options, **quiet)
    subprocess.run(["cmake", "--build", PORTABLE, "--target", "tsv2csv", "windows_filter"], **quiet)


def sample(shape):
    """The first 16 MiB of a shape, the same sample bench.py gives callgrind."""
    data = os.path.join(DATA, shape + ".tsv")
    path = data + ".16m"
    if not os.path.exists(path):
        with open(data, "rb") as src, open(path, "wb") as dst:
            dst.write(src.read(16 << 20))
    return path


def guest_instructions(prog, path, args=()):
    with tempfile.NamedTemporaryFile("r") as log, open(path, "rb") as fin:
        r = subprocess.run(["qemu-aarch64", "-L", SYSROOT, "-plugin", PLUGIN, "-d", "plugin", "-D", log.name, prog,
                            *args], stdin=fin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A sample cut inside a quoted field ends with status 1, as it should.
        if r.returncode not in ((0, 1) if args else (0,)):
            sys.exit(f"{prog} {' '.join(args)} < {path}: status {r.returncode}")
        return int(re.search(r"guest instructions: (\d+)", log.read()).group(1))


def main():
    build()
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_data.py"), DATA], check=True,
                   stdout=subprocess.DEVNULL)
    print("aarch64, guest instructions per input byte under qemu-aarch64, 16 MiB of each shape:\n")
    print("| data | NEON | NEON, Windows conventions | byte loop | byte loop, Windows conventions |")
    print("|---|---|---|---|---|")
    progs = [os.path.join(build, name) for build in (os.path.dirname(PROG), PORTABLE)
             for name in ("tsv2csv", os.path.join("bench", "windows_filter"))]
    for shape in SHAPES:
        path = sample(shape)
        cells = [f"{guest_instructions(prog, path) / os.path.getsize(path):.2f}" for prog in progs]
        print(f"| {shape} | {' | '.join(cells)} |", flush=True)

    print("\nThe readings on their sets, NEON: guest instructions per input byte of the default reading and of "
          "the set's reading, and the default's count over the reading's (the in-memory ratio where both run "
          "at the same instructions per cycle):\n")
    print("| data | reading | default | reading | default / reading | Windows conventions: default | reading "
          "| default / reading |")
    print("|---|---|---|---|---|---|---|---|")
    for shape, option in READINGS:
        path = sample(shape)
        cells = []
        for prog in progs[:2]:
            plain, read = (guest_instructions(prog, path, args) / os.path.getsize(path) for args in ((), (option,)))
            cells += [f"{plain:.2f}", f"{read:.2f}", f"{plain / read:.2f}"]
        print(f"| {shape} | `{option}` | {' | '.join(cells)} |", flush=True)


if __name__ == "__main__":
    main()
