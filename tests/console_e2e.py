#!/usr/bin/env python3
"""The Windows program in a real console, under wine: a terminal made by tmux
gives wine a console (GetConsoleMode succeeds on its handles).  The console
shows UTF-8 and Windows-1252 lines as their characters, and in a Japanese
locale (where wine's ANSI code page is 932) Shift-JIS lines, however the
writes cut them; text typed at it reaches a redirected file as UTF-8 and the
console as characters, line by line, and output redirected to a file or a
pipe is the converted bytes, unchanged.

Usage: console_e2e.py WINE_RUN TSV2CSV_EXE.  Exits 77 (skipped) without tmux.
"""
import errno
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TIMEOUT = 60  # seconds for wine to start, run and end, on a busy machine

# A UTF-8 line and a line of a Windows-1252 export, and their conversion.
INPUT = b"1\tZo\xc3\xab \xe6\x9d\xb1\n2\tcaf\xe9\n"
CONVERTED = b'"1","Zo\xc3\xab \xe6\x9d\xb1"\r\n"2","caf\xe9"\r\n'
SHOWN = ['"1","Zoë 東"', '"2","café"']
# A server of our own even when the tests run inside a tmux session.
TMUX_ENV = {k: v for k, v in os.environ.items() if k != "TMUX"}
# Wine takes its ANSI code page from the locale: 932 in this one, which
# `localedef -i ja_JP -f UTF-8 ja_JP.UTF-8` makes where it is missing.
JAPANESE = "ja_JP.UTF-8"


class Console:
    """One tmux pane running one shell command, kept after it ends."""

    def __init__(self, folder, command, lang="C.UTF-8"):
        self.socket = os.path.join(folder, "tmux.sock")
        conf = os.path.join(folder, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g remain-on-exit on\n")
        # The shell writes the command's status to a file: tmux marks the pane
        # dead when its terminal closes, and may not have the status by then.
        self.status_file = os.path.join(folder, "status")
        if os.path.exists(self.status_file):
            os.remove(self.status_file)
        # Wine writes the console's text to the terminal in the locale's
        # character set.  A terminal's Ctrl-Z suspends a process; a console's
        # is a key like any other, so the terminal is told to pass it on.
        self.tmux("-f", conf, "new-session", "-d", "-x", "120", "-y", "30",
                  f"stty susp undef; LANG={lang} LC_ALL={lang} {command}; "
                  f"echo $? > {shlex.quote(self.status_file)}.new && mv {shlex.quote(self.status_file)}.new "
                  f"{shlex.quote(self.status_file)}")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True, env=TMUX_ENV,
                              stdout=subprocess.PIPE, encoding="utf-8").stdout

    def wait(self, what, ready):
        deadline = time.monotonic() + TIMEOUT
        while not ready():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}:\n{self.screen()}")
            time.sleep(0.1)

    def wait_for_input(self):
        # Wine's console has taken the terminal once it reads it key by key.
        tty = self.tmux("display", "-p", "#{pane_tty}").strip()
        def raw():
            with open(tty) as t:
                modes = subprocess.run(["stty", "-a"], stdin=t, stdout=subprocess.PIPE,
                                       text=True).stdout.split()
            return "-icanon" in modes
        self.wait("the console to read keys", raw)

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def status(self):
        """The exit status of the command, once it has ended."""
        self.wait("the program to end", lambda: os.path.exists(self.status_file))
        with open(self.status_file) as f:
            return int(f.read())

    def screen(self):
        # All lines, scrolled off or not, wrapped lines joined.
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-E", "-")

    def lines(self):
        return [line.rstrip() for line in self.screen().splitlines()]

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=TMUX_ENV, stderr=subprocess.DEVNULL)


def has_locale(name):
    def norm(n):
        return n.lower().replace("-", "")
    listed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True).stdout.split()
    return norm(name) in map(norm, listed)


def open_fifo(path):
    """The writing end of a FIFO, once the program's shell has opened the other."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                raise
            time.sleep(0.1)
            continue
        os.set_blocking(fd, True)
        return fd


def shift_jis(folder, run, check):
    """Shift-JIS at a code page 932 console: a field of more bytes than a
    console write takes units, and a line that reaches the program in two
    reads, a pair cut between them.  The input is a FIFO, closed once the
    line is on the screen: wine's console may not finish drawing a long line
    when the program ends."""
    fifo = os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    cases = [
        ("a Shift-JIS field of more bytes than a console write takes units, shown whole",
         [b"k\t" + b"\x93\x8c" * 4094 + b"\n"], '"k","' + "東" * 4094 + '"'),
        ("a Shift-JIS pair cut between two reads, shown whole", [b"k\t\x93", b"\x8c\x8b\x9e\n"], '"k","東京"'),
    ]
    for name, parts, want in cases:
        c = Console(folder, f"{run} < {shlex.quote(fifo)}", JAPANESE)
        try:
            fd = open_fifo(fifo)
            try:
                for part in parts[:-1]:
                    os.write(fd, part)
                    # The line so far is out before the rest is in.
                    c.wait('"k"," on the screen', lambda: any(l.startswith('"k","') for l in c.lines()))
                os.write(fd, parts[-1])
                # (Wine's console breaks a long line at the edge of the screen itself.)
                deadline = time.monotonic() + TIMEOUT
                while want not in "".join(c.lines()) and time.monotonic() < deadline:
                    time.sleep(0.1)
            finally:
                os.close(fd)
            status = c.status()
            shown = "".join(c.lines()).split("Pane is dead")[0]
            check(name, status == 0 and want in shown,
                  f"status {status}, {len(shown)} characters on the screen: {shown[:20]!r} ... {shown[-20:]!r}, "
                  f"{shown.count('東')} of them 東; want {len(want)}: {want[:20]!r} ... {want[-20:]!r}")
        finally:
            c.close()


def main():
    wine_run, exe = sys.argv[1], sys.argv[2]
    if not shutil.which("tmux"):
        print("skipped: tmux is not installed, and without a terminal wine gives the program no console")
        return SKIPPED
    # The prefix is made and its services started before the first console,
    # so that nothing of that lands on its screen.
    subprocess.run([wine_run, exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    run = f"{shlex.quote(wine_run)} {shlex.quote(exe)}"
    failures = []

    def check(name, ok, detail):
        print(("ok  " if ok else "FAIL") + " " + name)
        if not ok:
            failures.append(name)
            print(detail)

    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "in.tsv")
        with open(data, "wb") as f:
            f.write(INPUT)
        out, piped, typed = (os.path.join(folder, n) for n in ("out.csv", "piped.csv", "typed.csv"))

        # The console shows the characters, whatever its code page.
        c = Console(folder, f"{run} < {shlex.quote(data)}")
        try:
            status = c.status()
            lines = [line.rstrip() for line in c.screen().splitlines()]
            check("UTF-8 and Windows-1252 lines shown as their characters",
                  status == 0 and any(lines[i:i + 2] == SHOWN for i in range(len(lines))),
                  f"status {status}, screen:\n" + "\n".join(lines))
        finally:
            c.close()

        # A refused argument is shown as it was typed, not in the ANSI code page.
        c = Console(folder, f"{run} {shlex.quote('Zoë 東.tsv')} < {shlex.quote(data)}")
        try:
            status = c.status()
            line = "tsv2csv: unexpected argument 'Zoë 東.tsv': the input is read from standard input"
            check("a refused argument shown as its characters", status == 2 and line in c.lines(),
                  f"status {status}, screen:\n{c.screen()}")
        finally:
            c.close()

        # With a console there, a file or a pipe still gets the bytes.
        c = Console(folder, f"sh -c {shlex.quote(f'{run} < {data} > {out} && {run} < {data} | cat > {piped}')}")
        try:
            status = c.status()
            for name, path in (("file", out), ("pipe", piped)):
                with open(path, "rb") as f:
                    got = f.read()
                check(f"output to a {name} is the converted bytes", status == 0 and got == CONVERTED,
                      f"status {status}, got {got!r}, want {CONVERTED!r}")
        finally:
            c.close()

        if has_locale(JAPANESE):
            shift_jis(folder, run, check)
        else:
            print(f"skipped: Shift-JIS at a code page 932 console, for want of the {JAPANESE} locale")

        # Typed text arrives as UTF-8; Ctrl-Z first on a line ends the input.
        c = Console(folder, f"{run} > {shlex.quote(typed)}")
        try:
            c.wait_for_input()
            c.keys("x", "Tab")
            c.keys("-l", "ë 東 😀")
            c.keys("Enter")
            c.keys("C-z", "Enter")
            status = c.status()
            with open(typed, "rb") as f:
                got = f.read()
            want = '"x","ë 東 😀"\r\n'.encode()
            check("typed text reaches a file as UTF-8", status == 0 and got == want,
                  f"status {status}, got {got!r}, want {want!r}, screen:\n{c.screen()}")
        finally:
            c.close()

        # Typed at the console and shown there: each line as soon as it is in.
        c = Console(folder, run)
        try:
            c.wait_for_input()
            c.keys("-l", "ë")
            c.keys("Tab")
            c.keys("-l", "東")
            c.keys("Enter")
            line = '"ë","東"'
            c.wait(f"{line} on the screen", lambda: line in [l.rstrip() for l in c.screen().splitlines()])
            c.keys("C-z", "Enter")
            status = c.status()
            check("a typed line shown converted before the input ends", status == 0, f"status {status}")
        finally:
            c.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
