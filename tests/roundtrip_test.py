#!/usr/bin/env python3
"""Round trips through real database servers: a table dumped by the server
the way its users dump one, converted by the built program, and then loaded
back by the same server and compared there (PostgreSQL), or compared with
the table's values as the server's client reads them (MariaDB, whose loader
cannot tell a NULL from an empty string in CSV).

Usage: roundtrip_test.py [UNITTEST-OPTION ... --] [WRAPPER ...] PROGRAM
  e.g. roundtrip_test.py build/test/tsv2csv,
       roundtrip_test.py tests/wine-run build/mingw32/tsv2csv.exe
Set TSV2CSV_TEXT=windows for a program that writes CR LF.

Each server runs in a scratch folder the test makes and removes, on a Unix
socket there and no TCP port; as root (PostgreSQL refuses it) it runs as
`nobody`.  A server that is not installed is skipped, except where CI is set:
CI installs them, so there a missing server fails.  Exits 77 when every test
was skipped.
"""
import csv
import glob
import io
import os
import pwd
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

COMMAND = []  # the program, with any wrapper before it
EOL = b"\r\n" if os.environ.get("TSV2CSV_TEXT") == "windows" else b"\n"
TIMEOUT = 60
SKIPPED = 77

# Pieces that cells are made of: every byte that a dump escapes or quotes, the
# forms a reading decodes, the markers of NULL and of the end of data as text,
# and non-ASCII text.  (No NUL, which PostgreSQL's text cannot hold, and no
# Ctrl-Z, where the Windows program's input ends.)
PIECES = ["a", "plain text", '"', '""', 'say "hi"', "\t", "a\tb", "\n", "l1\nl2", "\r", "x\r", "\r\n",
          "a\r\nb", "\\", "C:\\new\\table", "\\N", "N", "\\\\N", "\\t", "\\\t", "\\\n", "end\\", "\\.",
          ",", " ", "NULL", "é", "中文", "🙂"]
ROWS = 400


def table_rows(seed, pieces=PIECES):
    """(id, number, date, text, text, text) rows, None for NULL: each piece
    alone in each text column, NULLs and empty strings side by side, then
    random cells from a fixed seed."""
    rng = random.Random(seed)
    rows = [(None, None, None), ("", "", ""), (None, "", None), ("", None, "")]
    rows += [(p, p, p) for p in pieces]
    rows += [(p, q, r) for p, q, r in zip(pieces, pieces[1:] + pieces[:1], pieces[2:] + pieces[:2])]

    def cell():
        x = rng.random()
        if x < 0.15:
            return None
        if x < 0.25:
            return ""
        return "".join(rng.choice(pieces) for _ in range(rng.randint(1, 4)))

    while len(rows) < ROWS:
        rows.append(tuple(cell() for _ in range(3)))
    out = []
    for i, texts in enumerate(rows):
        number = None if i % 7 == 3 else rng.randint(-10**6, 10**6)
        date = None if i % 5 == 2 else "20%02d-%02d-%02d" % (rng.randint(0, 99), rng.randint(1, 12),
                                                              rng.randint(1, 28))
        out.append((i + 1, number, date) + tuple(texts))
    return out


def convert(test, data, reading):
    r = subprocess.run(COMMAND + [reading], input=data, capture_output=True, timeout=TIMEOUT)
    test.assertEqual((r.returncode, r.stderr), (0, b""), "tsv2csv %s" % reading)
    return r.stdout


CSV_FIELD = re.compile(rb'"(?:[^"]|"")*"|')


def csv_records(out: bytes):
    """The program's CSV as records of values, None for a NULL: the values as
    Python's csv reads them, a NULL told apart on the raw bytes as an empty
    field without quotes (Python's csv reads it as an empty string)."""
    values = list(csv.reader(io.StringIO(out.decode("utf-8"), newline=""), strict=True))
    nulls, i = [], 0
    while i < len(out):
        record = []
        while True:
            field = CSV_FIELD.match(out, i)
            record.append(field.end() == i)
            i = field.end()
            if out.startswith(b",", i):
                i += 1
                continue
            assert out.startswith(EOL, i) or i == len(out), "no field or line end at byte %d" % i
            i += len(EOL)
            break
        nulls.append(record)
    assert len(nulls) == len(values), "Python's csv read %d records, the raw scan %d" % (len(values), len(nulls))
    return [[None if null else value for value, null in zip(record, marks)]
            for record, marks in zip(values, nulls)]


# -- the scratch servers ------------------------------------------------------

CLEANUPS = []  # run at exit, and on SIGTERM or SIGHUP (ctest's timeout, a closed terminal)


def clean_up():
    while CLEANUPS:
        try:
            CLEANUPS.pop()()
        except Exception as e:  # the rest still run
            print("roundtrip_test: cleaning up: %s" % e, file=sys.stderr)


def on_signal(signum, frame):
    clean_up()
    os._exit(128 + signum)


class Scratch:
    """A folder for a server's files, owned by the user the server runs as;
    as root that is `nobody`, as any other user that user."""

    def __init__(self, prefix):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        CLEANUPS.append(lambda: shutil.rmtree(self.dir, ignore_errors=True))
        self.as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.dir, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                            "--clear-groups", "--"]
        # HOME for the client programs, which look there for their settings;
        # TMPDIR for the servers' temporary files, which the caller's (CI's,
        # root's own) would refuse them.
        self.env = dict(os.environ, HOME=self.dir, TMPDIR=self.dir, LC_ALL="C.UTF-8")

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, argv, data=None, check=True):
        r = subprocess.run(self.as_user + argv, input=data, capture_output=True, env=self.env,
                           timeout=TIMEOUT, cwd=self.dir)
        if check and r.returncode != 0:
            raise RuntimeError("%s: status %d\n%s" % (" ".join(argv), r.returncode,
                                                       r.stderr.decode("utf-8", "replace")))
        return r.stdout


def missing(what):
    """A test's server is not installed: a skip here, a failure in CI."""
    message = "%s is not installed" % what
    if os.environ.get("CI"):
        raise AssertionError(message + ", and CI must have it (.ci/install)")
    raise unittest.SkipTest(message)


def postgres_bindir():
    """The newest of Debian's PostgreSQL versions, else the one on PATH."""
    found = glob.glob("/usr/lib/postgresql/*/bin/initdb")
    found.sort(key=lambda p: [int(n) for n in re.findall(r"\d+", p)])
    if found:
        return os.path.dirname(found[-1])
    initdb = shutil.which("initdb")
    return initdb and os.path.dirname(initdb)


class Postgres(Scratch):
    def __init__(self, bindir):
        super().__init__("tsv2csv-pg-")
        self.bin = lambda name: os.path.join(bindir, name)
        data, sockets = self.path("data"), self.path("sockets")
        self.run(["mkdir", sockets])
        self.run([self.bin("initdb"), "-D", data, "-U", "rt", "-A", "trust", "-E", "UTF8", "--locale=C",
                  "--no-sync"])
        # No TCP port; the socket in our folder; nothing written to disk that
        # a scratch cluster needs to survive a crash.
        options = "-c listen_addresses='' -k %s -c fsync=off -c full_page_writes=off" % shlex.quote(sockets)
        self.run([self.bin("pg_ctl"), "-D", data, "-l", self.path("log"), "-o", options, "-w", "-t", "30",
                  "start"])
        CLEANUPS.append(lambda: self.run([self.bin("pg_ctl"), "-D", data, "-m", "immediate", "-w", "stop"]))
        self.sockets = sockets

    def psql(self, sql, data=None):
        return self.run([self.bin("psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.sockets, "-U", "rt",
                         "-d", "postgres", "-c", sql], data)


def sql_string(text):
    return "'" + text.replace("'", "''") + "'"


def pg_text(rows) -> bytes:
    """Rows as COPY FROM reads its text format, None as NULL."""
    def value(v):
        if v is None:
            return "\\N"
        return str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
    return "".join("\t".join(map(value, row)) + "\n" for row in rows).encode("utf-8")


class PostgreSQLRoundTrip(unittest.TestCase):
    """The table dumped by COPY, converted, loaded back by COPY ... (FORMAT
    csv), and compared by the server: EXCEPT ALL both ways is empty."""

    @classmethod
    def setUpClass(cls):
        bindir = postgres_bindir()
        if not bindir:
            missing("PostgreSQL (Debian's postgresql)")
        cls.pg = Postgres(bindir)
        cls.rows = table_rows(26)
        cls.pg.psql("CREATE TABLE source (id int, n int, d date, a text, b text, c text)")
        cls.pg.psql("COPY source FROM STDIN", pg_text(cls.rows))
        cls.pg.psql("CREATE TABLE one (v text)")
        cls.one = [(v,) for v in [None, "", None, None, "x", "\\N", "\\.", '"', "a\nb", "\r", "\r\n", " ", None,
                                  "中文", "", None]]
        cls.pg.psql("COPY one FROM STDIN", pg_text(cls.one))

    def test_source_table_holds_every_case(self):
        """The comparisons below are only as good as the table: it holds the
        values as written, and each case in each text column."""
        got = self.pg.psql("COPY (SELECT id, n, d, " + ", ".join(
            "encode(convert_to(%s, 'UTF8'), 'hex')" % c for c in "abc") + " FROM source ORDER BY id) TO STDOUT")
        want = pg_text([r[:3] + tuple(None if v is None else v.encode().hex() for v in r[3:]) for r in self.rows])
        self.assertEqual(got, want)
        for column in range(3, 6):
            cells = [r[column] for r in self.rows]
            for case in (None, "") + tuple(PIECES):
                self.assertTrue(any(v == case if case in (None, "") else v is not None and case in v
                                    for v in cells), (column, case))

    def load_back(self, table, columns, csv_bytes):
        # From a file the server reads: psql's COPY FROM STDIN ends at a line
        # \. even inside a quoted field, and so fails on PostgreSQL's own CSV
        # of a value with such a line.
        path = self.pg.path(table + ".csv")
        with open(path, "wb") as f:
            f.write(csv_bytes)
        os.chmod(path, 0o644)
        self.pg.psql("DROP TABLE IF EXISTS %s; CREATE TABLE %s (%s)" % (table, table, columns))
        self.pg.psql("COPY %s FROM %s (FORMAT csv)" % (table, sql_string(path)))

    def rows_only_in(self, table, other):
        return self.pg.psql("COPY (SELECT * FROM %s EXCEPT ALL SELECT * FROM %s ORDER BY 1) TO STDOUT"
                            % (table, other))

    def assert_same_table(self, table, other):
        count = "SELECT (SELECT count(*) FROM %s) || ' ' || (SELECT count(*) FROM %s)"
        counts = self.pg.psql("COPY (%s) TO STDOUT" % (count % (table, other)))
        self.assertEqual(counts.split(), [str(len(self.rows)).encode()] * 2)
        # Each changed row as COPY writes it, once as it was and once as it came back.
        self.assertEqual((self.rows_only_in(table, other), self.rows_only_in(other, table)), (b"", b""))

    def test_csv_with_tabs_through_quoted(self):
        dump = self.pg.psql("COPY source TO STDOUT (FORMAT csv, DELIMITER E'\\t')")
        self.assertIn(b'\t\t""\t', dump)  # a NULL and an empty string, as the reading must tell them apart
        self.load_back("from_quoted", "id int, n int, d date, a text, b text, c text",
                       convert(self, dump, "--quoted"))
        self.assert_same_table("source", "from_quoted")

    def test_text_through_escaped(self):
        dump = self.pg.psql("COPY source TO STDOUT")
        self.assertIn(b"\\N", dump)
        self.load_back("from_escaped", "id int, n int, d date, a text, b text, c text",
                       convert(self, dump, "--escaped"))
        self.assert_same_table("source", "from_escaped")

    def test_one_text_column(self):
        """A record that is one NULL is written "" so that no CSV reader skips
        it as a blank line; PostgreSQL reads that "" as an empty string. So
        no row is lost, every value but NULL comes back as it was, and each
        NULL comes back as an empty string: the one-field rule's price."""
        for dump_as, reading in (("(FORMAT csv, DELIMITER E'\\t')", "--quoted"), ("", "--escaped")):
            with self.subTest(reading):
                dump = self.pg.psql("COPY one TO STDOUT " + dump_as)
                self.load_back("one_back", "v text", convert(self, dump, reading))
                nulls = sum(v is None for v, in self.one)
                self.assertEqual(self.rows_only_in("one", "one_back"), b"\\N\n" * nulls)
                self.assertEqual(self.rows_only_in("one_back", "one"), b"\n" * nulls)


# -- MariaDB ------------------------------------------------------------------


class MariaDB(Scratch):
    def __init__(self, server):
        super().__init__("tsv2csv-mariadb-")
        data = self.path("data")
        self.socket = self.path("socket")
        self.run(["mariadb-install-db", "--no-defaults", "--datadir=" + data, "--skip-test-db",
                  "--auth-root-authentication-method=normal"])
        # No TCP port; files written only in our folder; UTF-8 text.
        self.server = subprocess.Popen(
            self.as_user + [server, "--no-defaults", "--datadir=" + data, "--socket=" + self.socket,
                            "--skip-networking", "--pid-file=" + self.path("pid"), "--log-error=" + self.path("log"),
                            "--secure-file-priv=" + self.dir, "--character-set-server=utf8mb4",
                            "--innodb-buffer-pool-size=16M"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env,
            cwd=self.dir)
        CLEANUPS.append(self.stop)
        deadline = time.monotonic() + 30
        while self.run(self.client() + ["-e", "SELECT 1"], check=False) != b"1\n":
            if self.server.poll() is not None or time.monotonic() > deadline:
                with open(self.path("log"), errors="replace") as log:
                    raise RuntimeError("mariadbd did not start:\n" + log.read())
            time.sleep(0.05)
        self.run(self.client() + ["-e", "CREATE DATABASE rt CHARACTER SET utf8mb4"])

    def client(self):
        return ["mariadb", "--no-defaults", "--default-character-set=utf8mb4", "--socket=" + self.socket,
                "-u", "root", "--batch", "--skip-column-names", "--raw"]

    def sql(self, statements):
        return self.run(self.client() + ["rt"], statements.encode("utf-8"))

    def stop(self):
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(30)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()


def mariadb_literal(v):
    return "NULL" if v is None else "_utf8mb4 X'%s'" % str(v).encode("utf-8").hex()


class MariaDBRoundTrip(unittest.TestCase):
    """SELECT ... INTO OUTFILE with its defaults, converted with --escaped, and
    read with Python's csv: the same values, NULL and empty string apart, as
    the client reads from the table (each value hex-encoded by the server, so
    that no escaping stands between)."""

    @classmethod
    def setUpClass(cls):
        server = shutil.which("mariadbd", path=os.environ.get("PATH", "") + os.pathsep + "/usr/sbin")
        if not server or not shutil.which("mariadb-install-db") or not shutil.which("mariadb"):
            missing("MariaDB (Debian's mariadb-server-core and mariadb-client-core)")
        cls.db = MariaDB(server)

    def round_trip(self, table, columns, rows):
        values = ",\n".join("(%s)" % ", ".join(map(mariadb_literal, row)) for row in rows)
        outfile = self.db.path(table + ".tsv")
        self.db.sql("CREATE TABLE %s (%s) CHARACTER SET utf8mb4;\nINSERT INTO %s VALUES\n%s;\n"
                    "SELECT * FROM %s ORDER BY 1 INTO OUTFILE '%s';" % (table, columns, table, values, table, outfile))
        names = [c.split()[0] for c in columns.split(",")]
        read = self.db.sql("SELECT %s FROM %s ORDER BY %s" % (
            ", ".join("IFNULL(HEX(CAST(%s AS CHAR)), 'NULL')" % c for c in names), table, names[0]))
        want = [[None if h == "NULL" else bytes.fromhex(h).decode("utf-8") for h in line.split("\t")]
                for line in read.decode("ascii").splitlines()]
        # The server holds the values as written.
        self.assertEqual(want, [[None if v is None else str(v) for v in row] for row in rows])
        with open(outfile, "rb") as f:
            dump = f.read()
        return want, csv_records(convert(self, dump, "--escaped"))

    def test_outfile_through_escaped(self):
        """Every value as it was, but one: the server writes a CR as it is,
        and a CR that ends the last value of a record stands before the line
        feed, where the reading takes the two for a CR LF line end. So that
        value comes back without its CR (test_cr_ending_a_record below)."""
        want, got = self.round_trip("t", "id int, n int, d date, a text, b text, c text",
                                    table_rows(26, PIECES + ["\0", "x\0y"]))
        self.assertEqual(len(got), len(want))
        last_cr = [w for w in want if (w[-1] or "").endswith("\r")]
        self.assertGreater(len(last_cr), 5)
        changed = [(w, g) for w, g in zip(want, got) if w != g and w not in last_cr]
        self.assertEqual(changed[:5], [], "rows changed: %d" % len(changed))
        self.assertEqual([g for w, g in zip(want, got) if w in last_cr],
                         [w[:-1] + [w[-1][:-1]] for w in last_cr])

    @unittest.expectedFailure
    def test_cr_ending_a_record(self):
        """The server's 1 TAB x CR LF is the value x CR: read as x today."""
        want, got = self.round_trip("cr", "id int, v text", [(1, "x\r"), (2, "\r"), (3, "\r\r"), (4, "y")])
        self.assertEqual(got, want)


def main():
    args = sys.argv[1:]
    options = []
    if "--" in args:
        options, args = args[:args.index("--")], args[args.index("--") + 1:]
    if not args or args[0].startswith("-") or not os.path.isfile(args[-1]):
        sys.exit(__doc__)
    COMMAND[:] = args
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    try:
        result = unittest.main(argv=sys.argv[:1] + options, verbosity=2, exit=False).result
    finally:
        clean_up()
    if not result.wasSuccessful():
        return 1
    return SKIPPED if result.skipped and len(result.skipped) >= result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
