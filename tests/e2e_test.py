#!/usr/bin/env python3
"""End-to-end tests: the built program over real pipes and files.

Usage: e2e_test.py [UNITTEST-OPTION ... --] [WRAPPER ...] PROGRAM
  e.g. e2e_test.py build/release/tsv2csv,
       e2e_test.py -k utf16 -- build/release/tsv2csv,
       e2e_test.py tests/wine-run build/mingw32/tsv2csv.exe
Set TSV2CSV_TEXT=windows for a program that writes CR LF and stops at Ctrl-Z.
"""
import csv
import io
import itertools
import os
import random
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

COMMAND = []  # the program, with any wrapper before it
WINDOWS = os.environ.get("TSV2CSV_TEXT") == "windows"
EOL = b"\r\n" if WINDOWS else b"\n"
TIMEOUT = 120


def model(data: bytes) -> bytes:
    """The conversion, record by record; independent of the program's code."""
    if WINDOWS:
        data = data.split(b"\x1a", 1)[0]
    out = []
    lines = data.split(b"\n")
    for i, record in enumerate(lines):
        ended = i < len(lines) - 1
        if not ended and not record:
            break
        if ended and record.endswith(b"\r"):
            record = record[:-1]
        fields = [b'"' + f.replace(b'"', b'""') + b'"' for f in record.split(b"\t")]
        out.append(b",".join(fields) + (EOL if ended else b""))
    return b"".join(out)


BOM = b"\xef\xbb\xbf"


def marked_text(data: bytes):
    """The signature written first and the bytes then read: UTF-16 (well-formed
    here) as its UTF-8, and on Windows only what comes before the end mark."""
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        codec = "utf-16-le" if data[:2] == b"\xff\xfe" else "utf-16-be"
        sig, text = BOM, data[2:].decode(codec).encode("utf-8")
    elif data.startswith(BOM):
        sig, text = BOM, data[3:]
    else:
        sig, text = b"", data
    if WINDOWS:
        text = text.split(b"\x1a", 1)[0]
    return sig, text


def csv_field(content: bytes) -> bytes:
    return b'"' + content.replace(b'"', b'""') + b'"'


FIELD_END = re.compile(b"[\t\n]")


def quoted_record(fields):
    """An empty field without quotes is a NULL, written as nothing, unless it
    is the record's only field."""
    if fields == [(b"", False)]:
        return b'""'
    return b",".join(b"" if not value and not quoted else csv_field(value) for value, quoted in fields)


def quoted_model(data: bytes):
    """The quoted reading, field by field: (status, output, messages), as
    Python's csv reads a field that starts with a quote; independent of the
    program's code."""
    sig, text = marked_text(data)
    out, fields = [sig], []
    after = opened = None  # lines of the first text after a closing quote, of a quote left open
    line, i, n = 1, 0, len(text)
    while i < n:
        value, quoted = b"", text[i] == ord('"')
        if quoted:
            start, i = line, i + 1
            while True:
                j = text.find(b'"', i)
                j = n if j < 0 else j
                value += text[i:j]
                line += text.count(b"\n", i, j)
                if j == n:
                    opened, i = start, n
                    break
                if text[j + 1:j + 2] == b'"':
                    value, i = value + b'"', j + 2
                else:
                    i = j + 1
                    break
        end = FIELD_END.search(text, i)
        k = end.start() if end else n
        rest = text[i:k]
        if k < n and text[k] == ord("\n") and rest.endswith(b"\r"):
            rest = rest[:-1]
        if quoted and rest and after is None:
            after = line
        fields.append((value + rest, quoted))
        if k == n:
            break
        i = k + 1
        if text[k] == ord("\n"):
            line += 1
            out.append(quoted_record(fields) + EOL)
            fields = []
        elif i == n:
            fields.append((b"", False))  # a tab at the very end: an empty last field
    if fields:
        out.append(quoted_record(fields))
    err = b""
    if after is not None:
        err += b"tsv2csv: line %d: text after the closing quote of a quoted field" % after + EOL
    if opened is not None:
        err += b"tsv2csv: input ends inside a quoted field that opened on line %d" % opened + EOL
    return (1 if err else 0), b"".join(out), err


ESCAPES = {b"\\": b"\\", b"t": b"\t", b"n": b"\n", b"r": b"\r", b"0": b"\0", b"b": b"\b", b"f": b"\f",
           b"v": b"\v", b"\t": b"\t", b"\n": b"\n", b"\r": b"\r"}


def escaped_model(data: bytes) -> bytes:
    """The escaped reading: records and fields end at a tab or line feed that
    no backslash escapes, then each field is decoded; a field that is exactly
    \\N is a NULL, written as nothing at all, unless it is its record's only
    field."""
    sig, text = marked_text(data)
    out = [sig]
    fields, start, escaped_to, i, n = [], 0, 0, 0, len(text)
    while i < n:
        c = text[i]
        if c == ord("\\"):
            i += 2
            escaped_to = i
            continue
        if c in b"\t\n":
            end = i
            if c == ord("\n") and i - 1 >= max(start, escaped_to) and text[i - 1] == ord("\r"):
                end = i - 1  # the CR of a CR LF line end
            fields.append(text[start:end])
            if c == ord("\n"):
                out.append(escaped_record(fields) + EOL)
                fields = []
            start = i + 1
        i += 1
    if fields or start < n:
        out.append(escaped_record(fields + [text[start:]]))
    return b"".join(out)


def escaped_record(fields):
    if fields == [b"\\N"]:
        return b'""'
    return b",".join(b"" if f == b"\\N" else
                     csv_field(re.sub(rb"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(0)), f, flags=re.S))
                     for f in fields)


def copy_text(rows) -> bytes:
    """Rows as PostgreSQL's COPY writes its text format, None as NULL."""
    def value(v):
        if v is None:
            return "\\N"
        return v.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
    return "".join("\t".join(map(value, row)) + "\n" for row in rows).encode("utf-8")


def excel_tab(rows, quoting=csv.QUOTE_MINIMAL, lineterminator="\r\n") -> str:
    """Rows as Python's csv writes them for a spreadsheet."""
    text = io.StringIO()
    csv.writer(text, dialect="excel-tab", quoting=quoting, lineterminator=lineterminator).writerows(rows)
    return text.getvalue()


def read_csv(out: bytes):
    """The fields of the program's output, as Python's csv reads them."""
    return list(csv.reader(io.StringIO(out.decode("utf-8-sig"), newline=""), strict=True))


def run(data=b"", args=(), **kw):
    return subprocess.run(COMMAND + list(args), input=data, capture_output=True,
                          timeout=TIMEOUT, **kw)


def expect_each_step_out_while_open(test, steps, args=()):
    """Writes each step's input into an open pipe and reads its whole output
    before the next step: the program must not wait for the end of input."""
    prog = subprocess.Popen(COMMAND + list(args), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        for data, want in steps:
            prog.stdin.write(data)
            prog.stdin.flush()
            got = b""
            while len(got) < len(want):
                ready, _, _ = select.select([prog.stdout], [], [], 30)
                test.assertTrue(ready, "no output while the input pipe is still open")
                chunk = os.read(prog.stdout.fileno(), 4096)
                test.assertTrue(chunk)
                got += chunk
            test.assertEqual(got, want)
        prog.stdin.close()
        test.assertEqual(prog.wait(timeout=TIMEOUT), 0)
        test.assertEqual(prog.stdout.read(), b"")
    finally:
        prog.kill()
        prog.wait()
        prog.stdout.close()


class Conversion(unittest.TestCase):
    CASES = [
        (b"", b""),
        (b"a\tb\n", b'"a","b"' + EOL),
        (b"a\tb", b'"a","b"'),
        (b"\n", b'""' + EOL),
        (b"a\r\nb\rc\t\"q\",\n", b'"a"' + EOL + b'"b\rc","""q"","' + EOL),
        (b"\x00\xff\\n\xef\xbb\xbf\t\t", b'"\x00\xff\\n\xef\xbb\xbf","",""'),
    ]

    def test_exact_output_from_a_pipe(self):
        for data, want in self.CASES:
            with self.subTest(data=data):
                r = run(data)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, want, b""))

    def test_exact_output_from_a_file_to_a_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            for data, want in self.CASES:
                src, dst = os.path.join(tmp, "in.tsv"), os.path.join(tmp, "out.csv")
                with open(src, "wb") as f:
                    f.write(data)
                with open(src, "rb") as fin, open(dst, "wb") as fout:
                    r = subprocess.run(COMMAND, stdin=fin, stdout=fout, stderr=subprocess.PIPE,
                                       timeout=TIMEOUT)
                with open(dst, "rb") as f:
                    self.assertEqual((r.returncode, f.read(), r.stderr), (0, want, b""))

    def test_large_random_input_matches_model(self):
        # Several megabytes, so records and CR LF pairs straddle every read.
        rng = random.Random(7)
        pieces = [b"\t", b"\n", b"\r\n", b"\r", b'"', b",", b"\x00", b"\xff", b"word", b"x" * 300]
        data = b"".join(rng.choice(pieces) for _ in range(1_500_000))
        r = run(data)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, model(data))

    @unittest.skipUnless(WINDOWS, "Windows text conventions")
    def test_ctrl_z_ends_the_input(self):
        r = run(b"a\tb\r\nc\x1ad\te\n")
        self.assertEqual((r.returncode, r.stdout), (0, b'"a","b"\r\n"c"'))


def project_version():
    """The version in the project() call, read as the build reads it."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(tsv2csv\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def run_with_input_open(args, data=b"x\ty\n", stdout=subprocess.PIPE, env=None):
    """Runs the program with data in a pipe that is never closed, so that a
    program that reads (and would wait for more) is caught by the timeout.
    Returns the status, standard output, standard error and the bytes still
    unread in the pipe."""
    r, w = os.pipe()
    os.write(w, data)
    prog = subprocess.Popen(COMMAND + args, stdin=r, stdout=stdout, stderr=subprocess.PIPE, env=env)
    try:
        out, err = prog.communicate(timeout=60)
    finally:
        prog.kill()
        prog.wait()
        os.close(w)
    os.set_blocking(r, False)
    try:
        unread = os.read(r, len(data) + 1)
    except BlockingIOError:
        unread = b""
    os.close(r)
    return prog.returncode, out, err, unread


class Arguments(unittest.TestCase):
    """Standard input is the only input: an argument asks for help or the
    version, or is refused with status 2 before anything is read."""
    USAGE = b"usage: tsv2csv [--quoted | --escaped] < input.tsv > output.csv" + EOL
    UNEXPECTED = "tsv2csv: unexpected argument '{}': the input is read from standard input"
    UNKNOWN = ("tsv2csv: unknown option '{}': the options are --quoted, --escaped, --help, -h"
               + (", /?" if WINDOWS else "") + " and --version")
    CONFLICT = "tsv2csv: --quoted and --escaped cannot be used together{}"
    TWICE = "tsv2csv: unexpected argument '{}': standard input is named once already"
    HELP = ["--help", "-h"] + (["/?"] if WINDOWS else [])
    REFUSED = [
        (["data.tsv"], UNEXPECTED, "data.tsv"),
        ([""], UNEXPECTED, ""),
        (["/nonexistent/in.tsv"], UNEXPECTED, "/nonexistent/in.tsv"),
        (["--verbose"], UNKNOWN, "--verbose"),
        (["-x"], UNKNOWN, "-x"),
        (["--HELP"], UNKNOWN, "--HELP"),
        (["--version=1"], UNKNOWN, "--version=1"),
        (["-", "data.tsv"], UNEXPECTED, "data.tsv"),
        (["--", "--help"], UNEXPECTED, "--help"),
        (["--", "--quoted"], UNEXPECTED, "--quoted"),
        (["--quoted", "a.tsv"], UNEXPECTED, "a.tsv"),
        (["--bogus", "a.tsv"], UNKNOWN, "--bogus"),
        (["--quoted", "--escaped"], CONFLICT, ""),
        (["--escaped", "-", "--quoted"], CONFLICT, ""),
        # The first refused argument is named, even beside a conflict.
        (["--quoted", "--escaped", "a.tsv"], UNEXPECTED, "a.tsv"),
        (["--quoted", "a.tsv", "--escaped", "--bogus"], UNEXPECTED, "a.tsv"),
        (["-", "-"], TWICE, "-"),
        (["--", "-", "-"], TWICE, "-"),
        (["-", "--", "-", "b.tsv"], TWICE, "-"),
        # Echoed as typed, on Windows too (not in its ANSI code page).
        (["中.tsv"], UNEXPECTED, "中.tsv"),
        (["--Zoë"], UNKNOWN, "--Zoë"),
    ] + ([] if WINDOWS else [(["/?"], UNEXPECTED, "/?")])

    def test_standard_input_by_name(self):
        data = b"a\tb\n\"c\"\n"
        for args in ([], ["-"], ["--"], ["--", "-"], ["-", "--"]):
            with self.subTest(args=args):
                r = run(data, args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, model(data), b""))

    def test_repeated_options_mean_what_they_mean_once(self):
        data = b'"a\tb"\t\\N\n'
        for args in (["--quoted"], ["--escaped"]):
            with self.subTest(args=args):
                once = run(data, args)
                self.assertEqual(once.returncode, 0)
                self.assertEqual(run(data, args + args + ["-"] + args).stdout, once.stdout)

    def test_help_reads_nothing(self):
        texts = set()
        for arg in self.HELP:
            with self.subTest(arg=arg):
                status, out, err, unread = run_with_input_open([arg])
                self.assertEqual((status, err, unread), (0, b"", b"x\ty\n"))
                self.assertIn(self.USAGE, out)
                self.assertTrue(out.endswith(EOL))
                self.assertNotIn(b"\n", out.replace(EOL, b""))  # the platform's line ends
                texts.add(out)
        self.assertEqual(len(texts), 1)

    def test_first_help_or_version_before_dashes_wins(self):
        version = b"tsv2csv " + project_version().encode() + EOL
        for args, want in ((["--help", "--version"], "help"), (["--version", "--help"], version),
                           (["a.tsv", "--version"], version), (["--bogus", "-h"], "help"),
                           (["--quoted", "--escaped", "--version"], version)):
            with self.subTest(args=args):
                status, out, err, unread = run_with_input_open(args)
                self.assertEqual((status, err, unread), (0, b"", b"x\ty\n"))
                if want == "help":
                    self.assertIn(self.USAGE, out)
                else:
                    self.assertEqual(out, want)

    def test_version_is_the_projects(self):
        status, out, err, unread = run_with_input_open(["--version"])
        self.assertEqual((status, out, err, unread),
                         (0, b"tsv2csv " + project_version().encode() + EOL, b"", b"x\ty\n"))

    def test_refused_reads_and_writes_nothing(self):
        # Wine decodes the arguments it hands on in the locale's character
        # set, which in the C locale is ASCII.
        utf8 = dict(os.environ, LC_ALL="C.UTF-8")
        for args, message, named in self.REFUSED:
            with self.subTest(args=args):
                status, out, err, unread = run_with_input_open(args, env=utf8)
                self.assertEqual((status, out, unread), (2, b"", b"x\ty\n"))
                self.assertEqual(err, message.format(named).encode() + EOL + self.USAGE)

    def test_refused_file_argument_leaves_the_file_and_the_output_alone(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, dst = os.path.join(tmp, "in.tsv"), os.path.join(tmp, "out.csv")
            for path, contents in ((src, b"a\tb\n"), (dst, b"kept\n")):
                with open(path, "wb") as f:
                    f.write(contents)
            with open(dst, "ab") as out:
                status, _, err, unread = run_with_input_open([src], stdout=out)
            self.assertEqual((status, unread), (2, b"x\ty\n"))
            self.assertEqual(err, self.UNEXPECTED.format(src).encode() + EOL + self.USAGE)
            for path, contents in ((src, b"a\tb\n"), (dst, b"kept\n")):
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), contents)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_help_into_a_full_disk_is_a_write_error(self):
        for arg in ("--help", "--version"):
            with self.subTest(arg=arg), open("/dev/full", "wb") as full:
                status, _, err, _ = run_with_input_open([arg], stdout=full)
                self.assertEqual((status, err), (1, b"tsv2csv: write error: No space left on device" + EOL))

    def test_help_into_a_closed_pipe_says_nothing(self):
        for arg in ("--help", "--version"):
            for ignore_sigpipe in (False, True):
                with self.subTest(arg=arg, ignore_sigpipe=ignore_sigpipe):
                    r, w = os.pipe()
                    os.close(r)
                    preexec = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore_sigpipe else None
                    try:
                        prog = subprocess.run(COMMAND + [arg], stdin=subprocess.DEVNULL, stdout=w,
                                              stderr=subprocess.PIPE, timeout=TIMEOUT, preexec_fn=preexec)
                    finally:
                        os.close(w)
                    self.assertEqual(prog.stderr, b"")
                    self.assertNotEqual(prog.returncode, 0)


class CsvReader(unittest.TestCase):
    def test_python_csv_reads_back_the_fields(self):
        rng = random.Random(42)
        words = ["plain", "", " ", 'say "hi"', '"', '""', "1,5", "a,b,\"c\"", "k\u00e9y",
                 "\u65e5\u672c", "\U0001f600", "back\\slash", "in\rside", "'", "-"]
        rows = [[rng.choice(words) for _ in range(rng.randint(1, 7))] for _ in range(500)]
        ends = [rng.choice(["\n", "\r\n"]) for _ in rows]
        tsv = "".join("\t".join(row) + end for row, end in zip(rows, ends)).encode()
        r = run(tsv)
        self.assertEqual(r.returncode, 0)
        got = list(csv.reader(io.StringIO(r.stdout.decode(), newline=""), strict=True))
        self.assertEqual(got, rows)


class Failures(unittest.TestCase):
    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_disk_is_a_write_error(self):
        with open("/dev/full", "wb") as full:
            r = subprocess.run(COMMAND, input=b"a\tb\n", stdout=full, stderr=subprocess.PIPE,
                               timeout=TIMEOUT)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"tsv2csv: write error: No space left on device" + EOL)

    def endless_into_closing_reader(self, ignore_sigpipe):
        """Endless input, into a reader that takes 10 bytes and goes."""
        def preexec():
            signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignore_sigpipe else signal.SIG_DFL)
        feeder = subprocess.Popen([sys.executable, "-c",
                                   "import sys\nwhile True: sys.stdout.buffer.write(b'a\\tb\\n' * 4096)"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        prog = subprocess.Popen(COMMAND, stdin=feeder.stdout, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec)
        feeder.stdout.close()
        head = subprocess.run(["head", "-c", "10"], stdin=prog.stdout, capture_output=True,
                              timeout=TIMEOUT)
        prog.stdout.close()
        try:
            status = prog.wait(timeout=TIMEOUT)
            stderr = prog.stderr.read()
        finally:
            prog.kill()
            feeder.kill()
            feeder.wait()
            prog.stderr.close()
        self.assertEqual(head.stdout, ((b'"a","b"' + EOL) * 2)[:10])
        return status, stderr

    def test_closed_pipe_ends_the_filter(self):
        status, stderr = self.endless_into_closing_reader(ignore_sigpipe=False)
        if WINDOWS:
            self.assertEqual(status, 1)  # no signals there: the failed write ends it
        else:
            self.assertEqual(status, -signal.SIGPIPE)
        self.assertEqual(stderr, b"")

    def test_closed_pipe_with_sigpipe_ignored(self):
        status, stderr = self.endless_into_closing_reader(ignore_sigpipe=True)
        self.assertEqual((status, stderr), (1, b""))

    @unittest.skipIf(WINDOWS, "a directory cannot be standard input there")
    def test_directory_as_input_is_a_read_error(self):
        fd = os.open(tempfile.gettempdir(), os.O_RDONLY)
        try:
            r = subprocess.run(COMMAND, stdin=fd, capture_output=True, timeout=TIMEOUT)
        finally:
            os.close(fd)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertEqual(r.stderr, b"tsv2csv: read error: Is a directory\n")


class Streaming(unittest.TestCase):
    def test_lines_reach_a_file_while_the_pipe_is_open(self):
        # More than one full read arrives at once, then the input stalls: the
        # output held back for block-aligned file writes must still go out.
        # 768 KiB, a whole number of reads of any power-of-two size up to
        # 256 KiB, so that the last read before the stall is a full one.
        lines = b"".join(b"%d\tfield\t\"q\"\r\n" % i for i in range(40_000))
        size = 768 * 1024
        lines = lines[: lines.rindex(b"\n", 0, size - 100) + 1]
        lines += b"x" * (size - len(lines) - 1) + b"\n"
        want = model(lines)
        r, w = os.pipe()
        try:
            import fcntl
            fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 1 << 20)
        except (ImportError, AttributeError, OSError):
            pass  # the test still holds with a smaller pipe
        with tempfile.TemporaryDirectory() as tmp:
            out_path = os.path.join(tmp, "out.csv")
            with open(out_path, "wb") as out:
                prog = subprocess.Popen(COMMAND, stdin=r, stdout=out)
            os.close(r)
            try:
                os.write(w, lines)
                deadline = time.monotonic() + 60
                while os.path.getsize(out_path) < len(want) and time.monotonic() < deadline:
                    time.sleep(0.05)
                with open(out_path, "rb") as f:
                    self.assertEqual(f.read(), want, "output held back while the input pipe is open")
                os.close(w)
                w = None
                self.assertEqual(prog.wait(timeout=TIMEOUT), 0)
            finally:
                if w is not None:
                    os.close(w)
                prog.kill()
                prog.wait()

    def test_each_line_comes_out_while_the_pipe_is_open(self):
        expect_each_step_out_while_open(self, ((b"a\tb\n", b'"a","b"' + EOL), (b"c\r\n", b'"c"' + EOL)))

    def test_quoted_records_and_an_open_cell_come_out_while_the_pipe_is_open(self):
        # The bytes of a cell that is still open go out as they come; only a
        # quote waits for the next byte, which says whether it closes the cell.
        steps = ((b'a\t"b"\n', b'"a","b"' + EOL),
                 (b'"first\n', b'"first\n'),
                 (b'second ""x""\r\n', b'second ""x""\r\n'),
                 (b'end"\tc\r\n', b'end","c"' + EOL))
        expect_each_step_out_while_open(self, steps, ["--quoted"])

    def test_escaped_records_come_out_while_the_pipe_is_open(self):
        steps = ((b"a\\tb\t\\N\n", b'"a\tb",' + EOL), (b"\\N\tc\\\\\r\n", b',"c\\"' + EOL))
        expect_each_step_out_while_open(self, steps, ["--escaped"])


class NonBlocking(unittest.TestCase):
    """Descriptors handed over in non-blocking mode: the program waits, loses nothing."""

    def test_reads_a_non_blocking_pipe_whose_writer_pauses(self):
        parts = [b"a\tb\n", b"c\t\"d\"\r\n" * 5000, b"e\tf"]
        r, w = os.pipe()
        os.set_blocking(r, False)
        prog = subprocess.Popen(COMMAND, stdin=r, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(r)
        try:
            for part in parts:
                time.sleep(0.3)  # the pipe stays empty: every read would block
                try:
                    os.write(w, part)
                except BrokenPipeError:
                    break  # the program has stopped; its status says why
            os.close(w)
            w = None
            out, err = prog.communicate(timeout=TIMEOUT)
        finally:
            if w is not None:
                os.close(w)
            prog.kill()
            prog.wait()
        self.assertEqual((prog.returncode, err), (0, b""))
        self.assertEqual(out, model(b"".join(parts)))

    def test_writes_a_non_blocking_pipe_to_a_late_slow_reader(self):
        # Several times the largest pipe the program asks for, so that the
        # pipe fills up again and again.
        data = b"".join(b"%d\t\"x\"\tsome text\n" % i for i in range(200_000))
        r, w = os.pipe()
        os.set_blocking(w, False)
        with tempfile.TemporaryFile() as src:
            src.write(data)
            src.seek(0)
            prog = subprocess.Popen(COMMAND, stdin=src, stdout=w, stderr=subprocess.PIPE)
        os.close(w)
        got = []
        try:
            time.sleep(0.5)
            for i in itertools.count():
                chunk = os.read(r, 16384)
                if not chunk:
                    break
                got.append(chunk)
                if i % 16 == 0:
                    time.sleep(0.002)
            status = prog.wait(timeout=TIMEOUT)
            err = prog.stderr.read()
        finally:
            os.close(r)
            prog.kill()
            prog.wait()
            prog.stderr.close()
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(b"".join(got), model(data))


@unittest.skipIf(WINDOWS, "only the Linux program sizes its pipe")
class PipeSize(unittest.TestCase):
    """A pipe as standard output is raised to 1 MiB, and never made smaller."""
    F_SETPIPE_SZ, F_GETPIPE_SZ = 1031, 1032  # Linux fcntl commands
    CASES = [(4096, 1 << 20), (None, 1 << 20), (2 << 20, 2 << 20)]  # set by the owner, after the run

    def test_pipe_size_after_a_run(self):
        import fcntl
        for given, want in self.CASES:
            with self.subTest(given=given):
                r, w = os.pipe()
                try:
                    if given is not None:
                        try:
                            fcntl.fcntl(w, self.F_SETPIPE_SZ, given)
                        except PermissionError:
                            self.skipTest(f"this system allows no pipe of {given} bytes")
                    prog = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=w)
                    os.close(w)
                    w = None
                    prog.communicate(b"a\tb\n", timeout=TIMEOUT)
                    self.assertEqual(prog.returncode, 0)
                    self.assertEqual(fcntl.fcntl(r, self.F_GETPIPE_SZ), want)
                    self.assertEqual(os.read(r, 4096), model(b"a\tb\n"))
                finally:
                    os.close(r)
                    if w is not None:
                        os.close(w)


def small_file_limit():
    # Should the program ever read back what it appends, it stops at 16 MiB
    # instead of filling the disk.
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (16 << 20, 16 << 20))


class SameFile(unittest.TestCase):
    DATA = b"a\tb\n\"c\"\td\n"

    def run_on(self, path, out_mode, read_first=False):
        with open(path, "rb") as fin, open(path, out_mode) as fout:
            if read_first:
                fin.seek(0, os.SEEK_END)
            return subprocess.run(COMMAND, stdin=fin, stdout=fout, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT, preexec_fn=small_file_limit)

    def test_input_file_as_output_file(self):
        refused = (1, b"tsv2csv: input file is output file" + EOL)
        cases = [
            ("appended to (< f >> f)", "ab", False, refused, self.DATA),
            ("written over in place (< f 1<> f)", "r+b", False, refused, self.DATA),
            ("emptied by the shell (< f > f)", "wb", False, (0, b""), b""),
            ("appended to, all input already read", "ab", True, (0, b""), self.DATA),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "f.tsv")
            for name, mode, read_first, want, contents in cases:
                with self.subTest(name):
                    with open(path, "wb") as f:
                        f.write(self.DATA)
                    r = self.run_on(path, mode, read_first)
                    self.assertEqual((r.returncode, r.stderr), want)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), contents)

    def test_a_device_is_never_the_same_file(self):
        with open(os.devnull, "rb") as fin, open(os.devnull, "wb") as fout:
            r = subprocess.run(COMMAND, stdin=fin, stdout=fout, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual((r.returncode, r.stderr), (0, b""))


class FullDisk(unittest.TestCase):
    def test_disk_full_in_the_middle_of_a_run(self):
        if not hasattr(os, "geteuid") or os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        with tempfile.TemporaryDirectory() as mnt:
            m = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mnt],
                               capture_output=True)
            if m.returncode != 0:
                self.skipTest("mount refused: " + m.stderr.decode(errors="replace").strip())
            try:
                data = b"".join(b"%d\tfield\t\"q\"\n" % i for i in range(400_000))  # 7 MB out
                out_path = os.path.join(mnt, "out.csv")
                with open(out_path, "wb") as out:
                    r = subprocess.run(COMMAND, input=data, stdout=out, stderr=subprocess.PIPE,
                                       timeout=TIMEOUT)
                with open(out_path, "rb") as f:
                    written = f.read()
            finally:
                subprocess.run(["umount", mnt])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"tsv2csv: write error: No space left on device" + EOL)
        self.assertGreater(len(written), 0)
        self.assertEqual(written, model(data)[:len(written)])


class LineAlignedParts(unittest.TestCase):
    """Every complete line converts on its own, so parts cut after line feeds,
    converted apart and joined, give the conversion of the whole: what lets a
    tool that splits the work (xargs -P, GNU parallel) run the filter."""

    @staticmethod
    def cut(data, ends):
        starts = [0] + ends
        return [data[a:b] for a, b in zip(starts, ends + [len(data)])]

    def assert_parts_join_to_whole(self, data, parts):
        self.assertEqual(b"".join(parts), data)
        whole = run(data)
        self.assertEqual((whole.returncode, whole.stdout), (0, model(data)))
        outs = [run(part) for part in parts]
        self.assertEqual([r.returncode for r in outs], [0] * len(parts))
        self.assertEqual(b"".join(r.stdout for r in outs), whole.stdout)

    def test_random_cuts_at_line_ends(self):
        # No byte order mark and no Ctrl-Z, which mean something only at the
        # start or end of a whole input.
        rng = random.Random(11)
        pieces = [b"\t", b"\n", b"\r\n", b"\r", b'"', b",", b"\x00", b"word", b"Z\xc3\xb6e", b"x" * 200]
        body = b"".join(rng.choice(pieces) for _ in range(100_000))
        for data in (body + b"\n", body + b"last\t\"line\" without an end"):
            line_ends = [i + 1 for i, byte in enumerate(data[:-1]) if byte == 0x0A]
            cuts = sorted(rng.sample(line_ends, 7))
            with self.subTest(last_byte=data[-1:]):
                self.assert_parts_join_to_whole(data, self.cut(data, cuts))

    def test_one_line_per_part(self):
        # Empty lines, CR LF ends, quotes, an empty part (two cuts at one
        # place), and a last part without a line feed.
        lines = [b"a\tb\r\n", b"\n", b"\"q\"\t\n", b"", b"\t\t\r\n", b"end\tno line feed"]
        self.assert_parts_join_to_whole(b"".join(lines), lines)


class ReadingParts(unittest.TestCase):
    """--escaped input may be cut at any line feed that no backslash escapes
    (databases write a line break in a value as \\n or a backslash and the
    line feed); a quoted cell may hold a line feed, so --quoted input may be
    cut only where a record ends."""

    def convert_apart(self, parts, args):
        outs = [run(part, args) for part in parts]
        return [r.returncode for r in outs], b"".join(r.stdout for r in outs)

    def test_escaped_cut_at_any_line_feed(self):
        rng = random.Random(13)
        pieces = [b"\t", b"\n", b"\r\n", b"\r", b"\\", b"\\\\", b"\\t", b"\\n", b"\\N", b"\\N\t", b'"', b"word",
                  b"\\\n", b"x" * 200]
        body = b"".join(rng.choice(pieces) for _ in range(50_000))
        for data in (body + b"\n", body + b"last\t\\N"):
            ends, i = [], 0
            while i < len(data) - 1:
                if data[i] == ord("\\"):
                    i += 1
                elif data[i] == 0x0A:
                    ends.append(i + 1)
                i += 1
            cuts = sorted(rng.sample(ends, 7))
            parts = LineAlignedParts.cut(data, cuts)
            with self.subTest(last_byte=data[-1:]):
                whole = run(data, ["--escaped"])
                self.assertEqual((whole.returncode, whole.stdout), (0, escaped_model(data)))
                self.assertEqual(self.convert_apart(parts, ["--escaped"]), ([0] * len(parts), whole.stdout))

    def test_quoted_cut_at_record_ends(self):
        rng = random.Random(14)
        words = ["plain", "", 'say "hi"', "tab\there", "two\nlines", "cr\r\nlf", "\n", "x" * 200]
        records = [excel_tab([[rng.choice(words) for _ in range(rng.randint(1, 5))]]) for _ in range(5000)]
        data = "".join(records).encode()
        ends = list(itertools.accumulate(len(record.encode()) for record in records))[:-1]
        parts = LineAlignedParts.cut(data, sorted(rng.sample(ends, 7)))
        whole = run(data, ["--quoted"])
        self.assertEqual((whole.returncode, whole.stdout), (0, quoted_model(data)[1]))
        self.assertEqual(self.convert_apart(parts, ["--quoted"]), ([0] * len(parts), whole.stdout))
        # Cut at a line feed inside a cell, the first part ends inside it.
        inside = data.index(b"two\nlines") + 4
        status, out = self.convert_apart(LineAlignedParts.cut(data, [inside]), ["--quoted"])
        self.assertEqual(status[0], 1)
        self.assertNotEqual(out, whole.stdout)


class Encodings(unittest.TestCase):
    """A UTF-8 signature at the start, and UTF-16 text by its mark."""
    BOM = b"\xef\xbb\xbf"

    def test_utf8_signature_stays_before_the_first_quote(self):
        bom = self.BOM
        cases = [
            (bom + b"id\tname\n", bom + b'"id","name"' + EOL),
            (bom, bom),
            (bom + b"\n", bom + b'""' + EOL),
            (bom + b'"', bom + b'""""'),
            (bom + bom + b"a", bom + b'"' + bom + b'a"'),
            (b"\xef\xbb", b'"\xef\xbb"'),
            (b"\xef\xbb\tx", b'"\xef\xbb","x"'),
            (b"a" + bom + b"\n" + bom, b'"a' + bom + b'"' + EOL + b'"' + bom + b'"'),
        ]
        for data, want in cases:
            with self.subTest(data=data):
                r = run(data)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, want, b""))

    def unicode_text(self, rng):
        words = ["plain", "", 'say "hi"', "1,5", "\u041a\u043e\u0442", "\u0418\u041a", "\u65e5\u672c",
                 "\u0a09\u220a\u0d0a\u0922", "\U0001f600", "in\rside", "\u00e9\u00df", "\ufeff"]
        rows = [[rng.choice(words) for _ in range(rng.randint(1, 7))] for _ in range(20_000)]
        return rows, "".join("\t".join(row) + "\r\n" for row in rows)

    def test_unicode_text_export_reads_back_field_for_field(self):
        # As a spreadsheet's "Unicode Text" save writes it: UTF-16 with its
        # mark and CR LF lines; here in both byte orders, a few hundred KiB.
        # The CSV is UTF-8 with its signature, as readers take it.
        rows, text = self.unicode_text(random.Random(16))
        eol = "\r\n" if WINDOWS else "\n"
        want = "".join(",".join('"' + f.replace('"', '""') + '"' for f in row) + eol for row in rows)
        for mark, codec in ((b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be")):
            with self.subTest(codec=codec):
                r = run(mark + text.encode(codec))
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                got = list(csv.reader(io.StringIO(r.stdout.decode("utf-8-sig"), newline=""), strict=True))
                self.assertEqual(got, rows)
                self.assertEqual(r.stdout, self.BOM + want.encode("utf-8"))

    def test_sqlite3_imports_a_unicode_text_export(self):
        sqlite3_cli = shutil.which("sqlite3")
        if not sqlite3_cli:
            self.skipTest("sqlite3 is not installed")
        rng = random.Random(3)
        names = ["id", "name", "note", "price"]
        words = ["Zo\u00eb", "\u6771\u4eac", 'say "hi"', "1,5", "\U0001f600", "", "plain"]
        rows = [[str(k), rng.choice(words), rng.choice(words) + " " + rng.choice(words), f"{k * 1.5:.2f}"]
                for k in range(500)]
        text = "".join("\t".join(row) + "\r\n" for row in [names] + rows)
        with tempfile.TemporaryDirectory() as tmp:
            csv_path, db_path = os.path.join(tmp, "export.csv"), os.path.join(tmp, "export.db")
            with open(csv_path, "wb") as f:
                r = subprocess.run(COMMAND, input=b"\xff\xfe" + text.encode("utf-16-le"), stdout=f,
                                   stderr=subprocess.PIPE, timeout=TIMEOUT)
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            subprocess.run([sqlite3_cli, db_path, ".import --csv " + csv_path + " t"], check=True, timeout=TIMEOUT)
            with sqlite3.connect(db_path) as db:
                columns = [c[1] for c in db.execute("pragma table_info(t)")]
                got = [list(row) for row in db.execute("select * from t order by rowid")]
            db.close()
        self.assertEqual(columns, names)
        self.assertEqual(got, rows)

    def test_faults_are_written_as_replacement_and_reported(self):
        half = b"tsv2csv: input ends with half a UTF-16 code unit" + EOL
        unpaired = b"tsv2csv: input holds an unpaired UTF-16 surrogate" + EOL
        fffd = "\ufffd".encode()
        cases = [
            (b"\xff\xfea\x00\t\x00b", b'"a","' + fffd + b'"', half),
            (b"\xff\xfea\x00\x00\xd8\t\x00", b'"a' + fffd + b'",""', unpaired),
            (b"\xfe\xff\xdc\x00\x00\n", b'"' + fffd + b'"' + EOL, unpaired),
            (b"\xff\xfe=\xd8x", b'"' + fffd + fffd + b'"', unpaired + half),
        ]
        for data, want, err in cases:
            with self.subTest(data=data):
                r = run(data)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (1, self.BOM + want, err))

    def test_mark_alone_and_no_mark(self):
        for data, want in ((b"\xff\xfe", self.BOM), (b"\xfe\xff", self.BOM),
                           (b"\xff", b'"\xff"'), (b"a\xff\xfe\n", b'"a\xff\xfe"' + EOL)):
            with self.subTest(data=data):
                r = run(data)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, want, b""))

    @unittest.skipUnless(WINDOWS, "Windows text conventions")
    def test_ctrl_z_unit_ends_the_input_but_not_the_byte(self):
        # U+041A is 1A 04 in UTF-16LE: only the unit 0x001A is the end mark,
        # and nothing after it counts, not even a lone surrogate.
        r = run(b"\xff\xfe" + "\u041a\t\u041a\r\n\u041a\x1ax\n".encode("utf-16-le") + b"\x00\xd8")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, self.BOM + '"\u041a","\u041a"\r\n"\u041a"'.encode())

    def test_each_utf16_line_comes_out_while_the_pipe_is_open(self):
        eol = "\r\n" if WINDOWS else "\n"
        steps = ((b"\xff\xfe", self.BOM),
                 ("a\tb\r\n".encode("utf-16-le"), ('"a","b"' + eol).encode()),
                 ("\u041a\n".encode("utf-16-le"), ('"\u041a"' + eol).encode()))
        expect_each_step_out_while_open(self, steps)


AFTER_QUOTE = "tsv2csv: line {}: text after the closing quote of a quoted field"
OPEN_QUOTE = "tsv2csv: input ends inside a quoted field that opened on line {}"


def messages(*lines):
    return b"".join(line.encode() + EOL for line in lines)


class QuotedReading(unittest.TestCase):
    """--quoted: a field that starts with a quote runs to the next quote that
    is not doubled, as spreadsheets and CSV libraries write it."""
    CASES = [
        (b'"a"\t"b"\n', b'"a","b"' + EOL),
        (b'"says ""hi"""\t12" ruler\t x"y"\n', b'"says ""hi""","12"" ruler"," x""y"""' + EOL),
        # A line break inside a cell is written as it is, LF on Windows too.
        (b'"tab\there"\t"first\nsecond"\r\n', b'"tab\there","first\nsecond"' + EOL),
        (b'"cr\r\nlf"\t"\r"\t"\n"\r\n', b'"cr\r\nlf","\r","\n"' + EOL),
        # An empty field without quotes is a NULL, but not a record's only one.
        (b'""\t\t""\n\n', b'"",,""' + EOL + b'""' + EOL),
        (b'a\t"b"\t', b'"a","b",'),
        (b'\ta\t\r\n\t\r\n', b',"a",' + EOL + b',' + EOL),
        (b'"a"', b'"a"'),
        (b'"a\x00\xff,"\t\\t\r"\n', b'"a\x00\xff,","\\t\r"""' + EOL),
        (BOM + b'"id"\tx\n', BOM + b'"id","x"' + EOL),
        (b"\xff\xfe" + '"Zo\u00eb\n\u6771"\t"\U0001f600"""\r\n'.encode("utf-16-le"),
         BOM + '"Zo\u00eb\n\u6771","\U0001f600"""'.encode() + EOL),
    ]
    FAULTS = [
        (b'"a"b\tc\n', b'"ab","c"' + EOL, [AFTER_QUOTE.format(1)]),
        # As Python's csv: what follows is kept, quotes in it as text.
        (b'"a"x"y"\n', b'"ax""y"""' + EOL, [AFTER_QUOTE.format(1)]),
        (b'"a"\r', b'"a\r"', [AFTER_QUOTE.format(1)]),
        # Lines counted by every line feed, those inside cells too; the first reported.
        (b'x\n"multi\nline" \t"ok"\n"z"z\n', b'"x"' + EOL + b'"multi\nline ","ok"' + EOL + b'"zz"' + EOL,
         [AFTER_QUOTE.format(3)]),
        (b'"open', b'"open"', [OPEN_QUOTE.format(1)]),
        (b'a\n\t"b\nc\n', b'"a"' + EOL + b',"b\nc\n"', [OPEN_QUOTE.format(2)]),
        (b'"a"b\n\n"c""', b'"ab"' + EOL + b'""' + EOL + b'"c"""', [AFTER_QUOTE.format(1), OPEN_QUOTE.format(3)]),
    ]

    def test_exact_output(self):
        for data, want in self.CASES:
            with self.subTest(data=data):
                self.assertEqual(quoted_model(data), (0, want, b""))
                r = run(data, ["--quoted"])
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, want, b""))

    def test_faults_are_reported_after_the_output(self):
        for data, want, errors in self.FAULTS:
            with self.subTest(data=data):
                self.assertEqual(quoted_model(data), (1, want, messages(*errors)))
                r = run(data, ["--quoted"])
                self.assertEqual((r.returncode, r.stdout, r.stderr), (1, want, messages(*errors)))

    def test_python_csv_files_read_back_cell_for_cell(self):
        # Each file several reads long, so that cells straddle reads.
        rng = random.Random(21)
        words = ["plain", "", " ", 'say "hi"', '"', '""', '12" ruler', "1,5", "tab\there", "\t", "\n",
                 "first\nsecond", "cr\r\nlf", "in\rside", "k\u00e9y", "\u65e5\u672c", "\U0001f600",
                 "back\\slash", "\\N", "'", "x" * 300]
        rows = [[rng.choice(words) for _ in range(rng.randint(1, 7))] for _ in range(4000)]
        for quoting, lineterminator in itertools.product((csv.QUOTE_MINIMAL, csv.QUOTE_ALL), ("\n", "\r\n")):
            text = excel_tab(rows, quoting, lineterminator)
            for name, data in (("utf-8", text.encode()), ("utf-8-sig", BOM + text.encode()),
                               ("utf-16-le", b"\xff\xfe" + text.encode("utf-16-le"))):
                with self.subTest(quoting=quoting, lineterminator=lineterminator, encoding=name):
                    r = run(data, ["--quoted"])
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    self.assertEqual(read_csv(r.stdout), rows)
                    self.assertEqual(r.stdout, quoted_model(data)[1])

    def test_large_random_input_matches_model(self):
        rng = random.Random(5)
        pieces = [b"\t", b"\n", b"\r\n", b"\r", b'"', b'""', b'\t"', b'"\t', b'"\n', b",", b"\x00", b"word",
                  b"x" * 300]
        data = b"".join(rng.choice(pieces) for _ in range(300_000))
        status, out, err = quoted_model(data)
        r = run(data, ["--quoted"])
        self.assertEqual((r.returncode, r.stderr), (status, err))
        self.assertEqual(r.stdout, out)

    def test_sqlite3_imports_a_converted_quoted_export(self):
        sqlite3_cli = shutil.which("sqlite3")
        if not sqlite3_cli:
            self.skipTest("sqlite3 is not installed")
        rng = random.Random(8)
        names = ["id", "name", "note"]
        words = ["Zo\u00eb", "\u6771\u4eac", 'say "hi"', "1,5", "tab\there", "two\nlines", "cr\r\nlf",
                 "\U0001f600", "", "plain"]
        rows = [[str(k), rng.choice(words), rng.choice(words) + " " + rng.choice(words)] for k in range(500)]
        with tempfile.TemporaryDirectory() as tmp:
            csv_path, db_path = os.path.join(tmp, "export.csv"), os.path.join(tmp, "export.db")
            with open(csv_path, "wb") as f:
                r = subprocess.run(COMMAND + ["--quoted"], input=BOM + excel_tab([names] + rows).encode(),
                                   stdout=f, stderr=subprocess.PIPE, timeout=TIMEOUT)
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            subprocess.run([sqlite3_cli, db_path, ".import --csv " + csv_path + " t"], check=True, timeout=TIMEOUT)
            with sqlite3.connect(db_path) as db:
                columns = [c[1] for c in db.execute("pragma table_info(t)")]
                got = [list(row) for row in db.execute("select * from t order by rowid")]
            db.close()
        self.assertEqual(columns, names)
        self.assertEqual(got, rows)


class EscapedReading(unittest.TestCase):
    """--escaped: backslash sequences stand for bytes, and a field that is
    exactly \\N is a NULL, as databases write it."""
    CASES = [
        (b"a\\tb\tc\\nd\t\\\\\n", b'"a\tb","c\nd","\\"' + EOL),
        (b"\\0\\b\\f\\v\\r\n", b'"\x00\x08\x0c\x0b\r"' + EOL),
        # Any other backslash is itself, a final one too.
        (b"\\x\\\"\t\\", b'"\\x\\""","\\"'),
        # A backslash before a tab, line feed or CR makes it content, as the
        # servers of MySQL and MariaDB write them.
        (b"tab\\\there\tline1\\\nline2\n", b'"tab\there","line1\nline2"' + EOL),
        (b"a\r\\\r\n", b'"a\r\r"' + EOL),
        # A NULL is an empty field without quotes: first, inside, last; a
        # record that is one NULL is "", or readers would skip the line.
        (b"\\N\ta\t\\N\t\\N\r\n\\N\n\\N", b',"a",,' + EOL + b'""' + EOL + b'""'),
        (b"a\t\\N", b'"a",'),
        # Only a field that is exactly \N; MySQL's NULL word stays text.
        (b"\\Nx\t\\\\N\ta\\N\tN\t\\N\rx\tNULL\t\n", b'"\\Nx","\\N","a\\N","N","\\N\rx","NULL",""' + EOL),
        (BOM + b"\\N\tx\n", BOM + b',"x"' + EOL),
        (b"\xff\xfe" + "\\N\t\u00e9\\t\\\\\n".encode("utf-16-le"), BOM + ',"\u00e9\t\\"'.encode() + EOL),
    ]

    def test_exact_output(self):
        for data, want in self.CASES:
            with self.subTest(data=data):
                self.assertEqual(escaped_model(data), want)
                r = run(data, ["--escaped"])
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, want, b""))

    def test_postgresql_values_read_back_with_null_unquoted(self):
        rng = random.Random(12)
        words = [None, None, "", "plain", "tab\there", "two\nlines", "cr\r\nlf", "in\rside", "back\\slash",
                 "\\N", "\\t", "N", "NULL", 'say "hi"', "1,5", "Zo\u00eb \u6771\u4eac \U0001f600", "x" * 300]
        rows = [[None, "a", None], [None, None], ["", None, ""], [None], [""]]
        rows += [[rng.choice(words) for _ in range(rng.randint(2, 6))] for _ in range(4000)]
        r = run(copy_text(rows), ["--escaped"])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        # A NULL has no quotes on the raw bytes; Python's csv reads it as ''.
        # A NULL alone is "", as a one-field row of Python's csv writer.
        want = b"".join(b'""' + EOL if row == [None] else
                        b",".join(b"" if v is None else csv_field(v.encode()) for v in row) + EOL for row in rows)
        self.assertEqual(r.stdout, want)
        self.assertEqual(read_csv(r.stdout), [["" if v is None else v for v in row] for row in rows])

    def test_large_random_input_matches_model(self):
        rng = random.Random(6)
        pieces = [b"\t", b"\n", b"\r\n", b"\r", b"\\", b"\\\\", b"\\t", b"\\n", b"\\r", b"\\0", b"\\x", b"\\N",
                  b"\\N\t", b"\t\\N", b'"', b"\x00", b"word", b"x" * 300]
        data = b"".join(rng.choice(pieces) for _ in range(300_000))
        r = run(data, ["--escaped"])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, escaped_model(data))


@unittest.skipUnless(WINDOWS, "Windows text conventions")
class WindowsReadings(unittest.TestCase):
    """Record ends are CR LF, a line feed inside a cell stays one, and the
    first Ctrl-Z ends the input wherever it stands."""
    CASES = [
        (["--quoted"], b'"a\nb"\t"c\r\nd"\n', (0, b'"a\nb","c\r\nd"\r\n', b"")),
        (["--quoted"], b'x\r\n"in\x1aside"\r\n', (1, b'"x"\r\n"in"', messages(OPEN_QUOTE.format(2)))),
        (["--quoted"], b'"a"\x1ab', (0, b'"a"', b"")),
        (["--escaped"], b"a\\nb\t\\N\n\\N\n", (0, b'"a\nb",\r\n""\r\n', b"")),
        (["--escaped"], b"a\\\x1a\\N", (0, b'"a\\"', b"")),
    ]

    def test_windows_conventions(self):
        for args, data, want in self.CASES:
            with self.subTest(args=args, data=data):
                r = run(data, args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), want)
                self.assertEqual(want, quoted_model(data) if args == ["--quoted"] else (0, escaped_model(data), b""))


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "producers")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


class Producers(unittest.TestCase):
    """TSV that real programs wrote of the same thirteen values
    (fixtures/producers/README.md), read back from the output by Python's csv."""
    VALUES = [("plain", "plain"), ("comma", "Acme, Inc."), ("quote", 'says "hi"'), ("tab", "tab\there"),
              ("newline", "line1\nline2"), ("backslash", "back\\slash"), ("cr", "cr\rmid"), ("empty", ""),
              ("null", None), ("unicode", "Zo\u00eb \u6771\u4eac \U0001f600"), ("zeros", "007"), ("bsN", "\\N"),
              ("bs_t", "a\\tb")]
    SPLIT = {"tab": [["tab", "tab", "here"]], "newline": [["newline", "line1"], ["line2"]]}
    # The file, its reading, how it writes NULL, and its own deviations: the
    # rows in place of a value's, and rows after the last.
    FILES = [
        ("pandas-to_csv.tsv", ["--quoted"], "", {}, []),  # its CR unquoted: content, mid-line
        ("python-csv-excel-tab.tsv", ["--quoted"], "", {}, []),
        ("duckdb-copy.tsv", ["--quoted"], "", {}, []),
        ("postgresql-copy-csv-tab.tsv", ["--quoted"], "", {}, []),
        ("csvkit-csvformat-T.tsv", ["--quoted"], "", {"cr": [["cr", "cr"], ["mid"]]}, []),
        ("postgresql-copy-text.tsv", ["--escaped"], "", {}, []),
        ("miller-otsv.tsv", ["--escaped"], "", {}, []),
        ("mariadb-batch.tsv", ["--escaped"], "NULL", {}, []),  # its CR raw: content, mid-line
        ("mariadb-select-into-outfile.tsv", ["--escaped"], "", {}, []),  # no header line
        # Plain: nothing escaped, so a tab or line feed in a value splits it.
        ("sqlite3-mode-tabs.tsv", [], "", SPLIT, []),
        ("psql-A.tsv", [], "", SPLIT, [["(13 rows)"]]),
        ("mariadb-batch-raw.tsv", [], "NULL", SPLIT, []),
    ]

    def test_each_file_reads_back_to_its_values(self):
        for name, args, null, deviations, trailer in self.FILES:
            with self.subTest(name=name):
                r = run(fixture(name), args)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                want = [] if "outfile" in name else [["id", "txt"]]
                for key, value in self.VALUES:
                    want += deviations.get(key, [[key, null if value is None else value]])
                self.assertEqual(read_csv(r.stdout), want + trailer)

    def test_null_and_the_empty_string_kept_apart(self):
        # A NULL as an unquoted empty field, the empty string as "".
        for name, args in (("postgresql-copy-text.tsv", ["--escaped"]), ("mariadb-select-into-outfile.tsv", ["--escaped"]),
                           ("postgresql-copy-csv-tab.tsv", ["--quoted"]), ("duckdb-copy.tsv", ["--quoted"])):
            with self.subTest(name=name):
                r = run(fixture(name), args)
                self.assertIn(EOL + b'"null",' + EOL, r.stdout)
                self.assertIn(EOL + b'"empty",""' + EOL, r.stdout)

    def test_libreoffice_quoted_exports_give_the_bytes_of_their_plain_twins(self):
        for encoding in ("utf8", "utf16"):
            with self.subTest(encoding=encoding):
                quoted = run(fixture(f"libreoffice-quoted-{encoding}.tsv"), ["--quoted"])
                plain = run(fixture(f"libreoffice-plain-{encoding}.tsv"))
                self.assertEqual((quoted.returncode, quoted.stderr, plain.returncode, plain.stderr), (0, b"", 0, b""))
                # The same cells, but that a blank cell, which the quoted
                # export leaves without quotes, is a NULL.
                cells = read_csv(quoted.stdout)
                self.assertEqual(cells, read_csv(plain.stdout))
                blank = re.compile(rb'(?m)(?:^|(?<=,))""(?=,|\r?$)')
                self.assertEqual((len(blank.findall(plain.stdout)), blank.search(quoted.stdout)), (11, None))
                self.assertEqual([len(row) for row in cells], [8] * 7)
                self.assertEqual(cells[2][3], 'says "hi"')


if __name__ == "__main__":
    args = sys.argv[1:]
    options = []
    if "--" in args:
        options, args = args[:args.index("--")], args[args.index("--") + 1:]
    # An option in the place of the program would make every test fail for
    # the wrong reason.
    if not args or args[0].startswith("-") or not os.path.isfile(args[-1]):
        sys.exit(__doc__)
    COMMAND = args
    unittest.main(argv=sys.argv[:1] + options, verbosity=2)
