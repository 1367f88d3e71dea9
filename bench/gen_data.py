#!/usr/bin/env python3
r"""Writes reproducible benchmark inputs into a folder.

realistic.tsv (256 MiB): an export of mixed columns, about 10 % tabs and line
feeds, some quotes and commas, 1 % CR LF lines, non-ASCII text.
realistic-crlf.tsv (256 MiB): the same rows, every line ending in CR LF.
realistic-utf16.tsv (256 MiB): the rows of realistic-crlf.tsv as a
spreadsheet's "Unicode Text" save writes them: the mark FF FE, UTF-16LE, CR LF
line ends.
cjk-utf16.tsv (64 MiB): the same kind of save of text that is mostly BMP
ideographs, with tabs and CR LF line ends.
cjk-utf8.tsv (about 84 MiB): the text of cjk-utf16.tsv in UTF-8, its twin for
the UTF-16 sets' ratios (realistic-crlf.tsv is realistic-utf16.tsv's).
quoted-minimal.tsv, quoted-all.tsv (256 MiB each): the realistic rows as
Python's csv writes them with dialect excel-tab, quoting where a cell needs it
(QUOTE_MINIMAL) and quoting every cell (QUOTE_ALL); a few cells hold a line
break, a tab or a backslash; CR LF records.
escaped.tsv (256 MiB): the same rows as PostgreSQL's COPY text form writes
them: backslash, tab, line feed and CR as \\ \t \n \r, some empty cells as
the NULL \N, LF records.
export-mix.tsv (64 MiB) and export-mix-utf16.tsv: an export of mostly ASCII
rows with a non-ASCII character in one field in five (accented names, CJK,
symbols) and an emoji in a few, CR LF records; the second file is the same
text as a "Unicode Text" save writes it (FF FE, UTF-16LE), its UTF-8 twin.
tabs.tsv, quotes.tsv, plain.tsv (64 MiB each): all tabs, all quotes, and text
with no byte that needs converting.
shape-*.tsv (32 MiB each): a short pattern of the bytes that matter, repeated
(SHAPES below); the benchmark looks for the slowest of them.
reading-shape-*.tsv (8 MiB each): the same for the readings' bytes
(READING_SHAPES below).
prose-escaped.tsv, prose-minimal.tsv, prose-text-quoted.tsv (256 MiB each),
and each again with -crlf before .tsv: one text-heavy table (PROSE_COLUMNS:
messages of several lines and paragraphs, some with quotes, Windows paths,
NULLs in about a tenth of the cells) as real exports write it: PostgreSQL's
COPY text form (a backslash sequence every 60 to 100 bytes, most of them \n);
a spreadsheet's or pandas' minimal quoting (most records hold a quoted cell of
several lines, quotes doubled, a NULL an empty cell without quotes); and every
text cell quoted, numbers and NULLs not.  The plain name has LF record ends,
-crlf CR LF ones; the line breaks inside a cell are the same in both.
"""
import csv
import os
import random
import sys

MiB = 1 << 20
SEED = 20261222

# Patterns that stress one way of handling the special bytes each.
SHAPES = {
    "tab-quote": b'\t"',
    "cr-in-field": b"abcdefgh\rijklmnop\t",
    "crlf": b"\r\n",
    "cr": b"\r",
    "tab-every-2": b"a\t",
    "lf-every-2": b"a\n",
    "tab-lf": b"\t\n",
    "quote-lf": b'"\n',
    "quote-runs": b'""""abcd',
    "cr-ends-32": b"a" * 31 + b"\r",
    "tab-every-16": b"a" * 15 + b"\t",
    "ctrl-z": b"\x1a",
    "nul": b"\x00",
    "cjk": "東京都渋谷区の天気は晴れ\t大阪市北区\n".encode(),
}
# Patterns that stress one reading's bytes each (reading-shape-*.tsv, 8 MiB):
# the benchmark counts every reading's instructions on these and on SHAPES.
READING_SHAPES = {
    "quote-every-2": b'a"',  # quotes outside quoted fields
    "doubled-quotes": b'"' + b'""' * 50_000 + b'"\t',  # long quoted fields of "" pairs
    "quoted-tab-lf": b'"a\tb\nc"\t',
    "dense-escapes": b"abc\\tdef\\nghi\t",
    "escaped-backslashes": b"\\\\",
    "null-fields": b"\\N\t",
}
# Random bytes drawn from the special ones and a letter: no period a kernel's
# branches could learn.
SPECIALS = b'\t\n"\r\x1aa'


def realistic_rows(rng, count):
    """Rows without their line ends."""
    words = ["alpha", "beta", "gamma", "delta", "Zoë", "Müller", "São Paulo", "東京", "naïve",
             "Ærø", "Łódź", "data", "export", "value", "north", "south", "item", "ok", "status"]
    def field():
        kind = rng.random()
        if kind < 0.25:
            return str(rng.randint(0, 10 ** rng.randint(1, 7)))
        if kind < 0.37:
            return f"{rng.uniform(0, 10000):.2f}"
        if kind < 0.45:
            return f"20{rng.randint(10, 26)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
        if kind < 0.50:
            return ""
        text = " ".join(rng.choice(words) for _ in range(rng.randint(1, 3)))
        if rng.random() < 0.03:
            text = f'"{text}" {rng.choice(words)}'
        elif rng.random() < 0.05:
            text += ", " + rng.choice(words)
        return text
    return ["\t".join(field() for _ in range(rng.randint(8, 14))) for _ in range(count)]


def cjk_rows(rng):
    """Rows of mostly ideographs (with some kana and hangul), as UTF-16LE with CR LF."""
    words = ["東京都", "渋谷区", "大阪市", "北区", "天気", "晴れ", "株式会社", "数据", "导出", "北京市",
             "上海", "서울", "부산", "データ", "出荷済み", "未払い", "価格", "商品名", "顧客", "備考"]
    while True:
        rows = []
        for _ in range(1000):
            fields = ["".join(rng.choice(words) for _ in range(rng.randint(1, 4))) for _ in range(rng.randint(4, 9))]
            if rng.random() < 0.3:
                fields[rng.randrange(len(fields))] = str(rng.randint(1, 99999))
            rows.append("\t".join(fields) + "\r\n")
        yield "".join(rows).encode("utf-16-le")


def export_mix_blocks(rng):
    """Blocks of 1000 CR LF records of a typical export, as text: ids, sums,
    dates, names, cities and notes; one field in five holds a character that
    is not ASCII (2-byte accented letters, 3-byte CJK and symbols), and one
    in 500 an emoji, a surrogate pair in UTF-16."""
    names = ["Smith", "Jones", "Brown", "Taylor", "Wilson", "Clark", "Lewis", "Walker", "Young", "King"]
    given = ["Anna", "John", "Maria", "Peter", "Laura", "David", "Sarah", "Mark", "Emma", "Paul"]
    cities = ["London", "Berlin", "Paris", "Madrid", "Oslo", "Tokyo", "Boston", "Denver", "Lyon", "Porto"]
    notes = ["paid", "open", "shipped", "returned", "on hold", "see invoice", "call back", "ok"]
    accented = "éèêëáàâäöüñçøåłśžíóúÉÖÜß"
    cjk = "東京大阪北京上海株式会社数据価格顧客商品"
    symbols = "€£¥°±×÷½™©®§¶•…–—→"
    emoji = ["\U0001F600", "\U0001F44D", "\U0001F4E6", "\U0001F680", "\U0001F4C8"]

    def plain_field(k):
        if k == 0:
            return str(rng.randint(1, 9_999_999))
        if k == 1:
            return f"{rng.choice(given)} {rng.choice(names)}"
        if k == 2:
            return rng.choice(cities)
        if k == 3:
            return f"20{rng.randint(10, 26)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
        if k == 4:
            return f"{rng.uniform(0, 5000):.2f}"
        return rng.choice(notes) if rng.random() < 0.7 else ""

    def field(k):
        text = plain_field(k)
        r = rng.random()
        if r < 0.002:
            return text + " " + rng.choice(emoji)
        if r < 0.2:
            chars = rng.choice([accented, accented, cjk, symbols])
            at = rng.randint(0, len(text))
            return text[:at] + rng.choice(chars) + text[at:]
        return text

    while True:
        yield "".join("\t".join(field(k % 6) for k in range(rng.randint(6, 10))) + "\r\n" for _ in range(1000))


def write_twins(path8, path16, blocks, size):
    """The same whole records as UTF-8 in path8 (up to size bytes) and as
    UTF-16LE after the mark FF FE in path16."""
    with open(path8 + ".tmp", "wb") as f8, open(path16 + ".tmp", "wb") as f16:
        f16.write(b"\xff\xfe")
        written = 0
        for block in blocks:
            data = block.encode()
            if written + len(data) > size:
                break
            f8.write(data)
            f16.write(block.encode("utf-16-le"))
            written += len(data)
    os.replace(path8 + ".tmp", path8)
    os.replace(path16 + ".tmp", path16)


def reading_rows(rng, pool):
    """Blocks of the realistic rows as lists of cells, for the quoted and
    escaped sets: a few cells gain a line break (LF, or CR LF), a tab or a
    backslash, and half the empty cells are NULLs (None)."""
    breaks = ["\n", "\n", "\n", "\r\n"]
    notes = ["see below", "checked", "Zoë", "2nd line", "東京"]
    while True:
        rows = []
        for line in rng.choices(pool, k=1000):
            cells = line.split("\t")
            kind = rng.random()
            if kind < 0.02:
                i = rng.randrange(len(cells))
                cells[i] = f"{cells[i]}{rng.choice(breaks)}{rng.choice(notes)}"
            elif kind < 0.03:
                i = rng.randrange(len(cells))
                cells[i] = f"{cells[i]}\t{rng.choice(notes)}"
            elif kind < 0.035:
                cells[rng.randrange(len(cells))] = f"C:\\exports\\{rng.choice(notes)}"
            rows.append([None if c == "" and rng.random() < 0.5 else c for c in cells])
        yield rows


class _Records(list):
    """A file for csv.writer that keeps each record apart: it writes one a call."""
    write = list.append


def quoted_records(quoting):
    """Each block of rows as Python's csv writes it (excel-tab: CR LF
    records), one bytes object a record."""
    def encode(rows):
        records = _Records()
        csv.writer(records, dialect="excel-tab", quoting=quoting).writerows(rows)
        return [r.encode() for r in records]
    return encode


# PostgreSQL's COPY TO, text format: these four bytes as escapes, NULL as \N.
_ESCAPES = str.maketrans({"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"})


def escaped_records(rows):
    return [("\t".join("\\N" if c is None else c.translate(_ESCAPES) for c in row) + "\n").encode()
            for row in rows]


# The text-heavy table of the prose sets: a support desk's messages.  The
# body is what makes the exports hard: lines of one or two sentences, blank
# lines between paragraphs, now and then a quoted phrase, a line break from a
# Windows client (CR LF) or a pasted tab.
PROSE_COLUMNS = ("id", "created", "author", "subject", "body", "attachment", "score", "status", "notes")
_WORDS = ("the export the report our team a customer this invoice that order my account the server a file "
          "your request the meeting last week today tomorrow again already still never always please "
          "thanks sorry yes no could would should will can not been has have was were is are be sent "
          "opened closed checked fixed moved updated restarted failed worked printed signed attached "
          "to from with for about after before into over under on in at by of and or but so if when "
          "because while data value line page total price address number date name screen window "
          "Zoë Müller São Paulo naïve café Łódź Ærø 東京 データ").split()
_NAMES = ("Zoë Adams", "Jürgen Müller", "Ana São", "Li Wei", "Ola Nordmann", "Marta Łukasz", "Sam Lee",
          "Priya Patel", "José García", "Kim Min-jun", "Aiko Tanaka", "Tom O'Brien")
_STATUS = ("open", "closed", "pending", "waiting on customer", "escalated", "resolved")


def _sentence(rng):
    words = [rng.choice(_WORDS) for _ in range(rng.randint(4, 14))]
    if rng.random() < 0.12:  # a phrase in quotes, which minimal quoting doubles
        i = rng.randrange(len(words))
        words[i] = f'"{words[i]}"'
    text = " ".join(words)
    return text[0].upper() + text[1:] + rng.choice(".....?!:")


def _body(rng):
    if rng.random() < 0.12:  # a one-line message: no line break, so no quotes in minimal quoting
        return _sentence(rng)
    paragraphs = []
    for _ in range(rng.randint(1, 3)):
        lines = [" ".join(_sentence(rng) for _ in range(rng.choice((1, 1, 1, 2)))) for _ in range(rng.randint(1, 4))]
        paragraphs.append("\n".join(lines))
    body = "\n\n".join(paragraphs)
    kind = rng.random()
    if kind < 0.03:
        body = body.replace("\n", "\r\n")
    elif kind < 0.05:
        body = body.replace(": ", ":\t", 1)
    return body


def _path(rng):
    user = rng.choice(("zoe", "jmueller", "ana", "liwei", "priya", "tom"))
    folders = rng.sample(("Documents", "Exports", "2026", "Q3", "Invoices", "Scans", "Reports", "Archive"),
                         rng.randint(1, 3))
    name = rng.choice(("summary", "invoice-0042", "scan", "export", "log", "Bericht"))
    return f"C:\\Users\\{user}\\" + "\\".join(folders) + f"\\{name}.{rng.choice(('pdf', 'docx', 'xlsx', 'png'))}"


def _attachment(rng):
    kind = rng.random()
    if kind < 0.2:
        return _path(rng)
    if kind < 0.45:
        return f"{rng.choice(('scan', 'invoice', 'photo', 'export'))}-{rng.randint(1, 999)}.pdf"
    return None


def prose_rows(rng, count):
    """Rows of PROSE_COLUMNS as Python values: int, float, str, or None for a
    NULL (about a tenth of the cells)."""
    rows = []
    for i in range(count):
        day = f"2026-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
        rows.append([
            100000 + i,
            f"{day} {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}+00",
            rng.choice(_NAMES),
            _sentence(rng)[: rng.randint(12, 60)],
            _body(rng),
            _attachment(rng),
            round(rng.uniform(0, 5), 1) if rng.random() < 0.9 else None,
            rng.choice(_STATUS),
            _sentence(rng) if rng.random() < 0.75 else None,
        ])
    return rows


def prose_blocks(rng, pool):
    while True:
        yield rng.choices(pool, k=1000)


def prose_escaped(end):
    """PostgreSQL's COPY TO, text format; end is the record end (CR LF where a
    Windows server writes a file)."""
    def encode(rows):
        return [("\t".join("\\N" if c is None else str(c).translate(_ESCAPES) for c in row) + end).encode()
                for row in rows]
    return encode


def prose_minimal(end):
    """Minimal quoting, as pandas' to_csv(sep='\t') and Python's csv write it:
    a NULL is an empty cell, a cell with a tab, a line break or a quote is quoted."""
    def encode(rows):
        records = _Records()
        csv.writer(records, delimiter="\t", lineterminator=end, quoting=csv.QUOTE_MINIMAL).writerows(rows)
        return [r.encode() for r in records]
    return encode


def prose_text_quoted(end):
    """Every text cell quoted, numbers and NULLs bare (pandas' QUOTE_NONNUMERIC
    with NULLs left empty, Python's QUOTE_STRINGS)."""
    def cell(c):
        if c is None:
            return ""
        if isinstance(c, str):
            return '"' + c.replace('"', '""') + '"'
        return str(c)
    def encode(rows):
        return [("\t".join(map(cell, row)) + end).encode() for row in rows]
    return encode


def write_records(path, blocks, size, filler):
    """Whole records up to size, the last of them replaced by filler(n), a
    record of exactly the n bytes left, so that the file has the size of the
    others and ends at a record end (a quoted field cut open would be an
    error)."""
    with open(path, "wb") as f:
        written, held = 0, b""  # the last record that fits waits for the filler
        for block in blocks:
            rest = b"".join(block[:-1])
            if written + len(held) + len(rest) + len(block[-1]) <= size:
                f.write(held + rest)
                written += len(held) + len(rest)
                held = block[-1]
                continue
            for record in block:
                if written + len(held) + len(record) > size:
                    break
                f.write(held)
                written += len(held)
                held = record
            # What is left is at least the held record, which is longer than
            # any filler needs.
            f.write(filler(size - written))
            return


def write_sized(path, pieces_iter, size):
    with open(path, "wb") as f:
        written = 0
        for piece in pieces_iter:
            if written + len(piece) > size:
                piece = piece[: size - written]
            f.write(piece)
            written += len(piece)
            if written >= size:
                return


def repeated(pattern):
    block = pattern * (MiB // len(pattern) + 1)
    # Each piece continues the pattern where the last one stopped.
    offset = 0
    while True:
        yield block[offset: offset + MiB]
        offset = (offset + MiB) % len(pattern)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "build/bench-data"
    os.makedirs(out, exist_ok=True)
    pool = realistic_rows(random.Random(SEED), 200_000)
    # One generator a file, so that each file's bytes do not depend on which
    # others were already there.
    rng_for = lambda name: random.Random(f"{SEED}-{name}")

    def realistic(name, encode, rows_of=None):
        rng = rng_for(rows_of or name)
        while True:
            yield encode(rng, rng.choices(pool, k=1000))

    linux_ends = lambda rng, rows: "".join(r + ("\r\n" if rng.random() < 0.01 else "\n") for r in rows).encode()
    crlf_ends = lambda rng, rows: "".join(r + "\r\n" for r in rows).encode()
    utf16 = lambda rng, rows: "".join(r + "\r\n" for r in rows).encode("utf-16-le")

    def with_mark(pieces):
        yield b"\xff\xfe"
        yield from pieces

    def plain():
        rng = rng_for("plain")
        block = bytes(rng.choice(b"abcdefghij klmnop,.0123") for _ in range(4096)) * 256
        while True:
            yield block

    rng = rng_for("specials")
    targets = {
        "realistic.tsv": (realistic("realistic", linux_ends), 256 * MiB),
        "realistic-crlf.tsv": (realistic("realistic-crlf", crlf_ends), 256 * MiB),
        "realistic-utf16.tsv": (with_mark(realistic("realistic-utf16", utf16, "realistic-crlf")), 256 * MiB),
        "cjk-utf16.tsv": (with_mark(cjk_rows(rng_for("cjk"))), 64 * MiB),
        "tabs.tsv": (repeated(b"\t"), 64 * MiB),
        "quotes.tsv": (repeated(b'"'), 64 * MiB),
        "plain.tsv": (plain(), 64 * MiB),
        "shape-random-specials.tsv": (repeated(bytes(rng.choice(SPECIALS) for _ in range(MiB + 7))), 32 * MiB),
    }
    for name, pattern in SHAPES.items():
        targets[f"shape-{name}.tsv"] = (repeated(pattern), 32 * MiB)
    for name, pattern in READING_SHAPES.items():
        targets[f"reading-shape-{name}.tsv"] = (repeated(pattern), 8 * MiB)
    for name, (pieces, size) in targets.items():
        path = os.path.join(out, name)
        if os.path.exists(path) and os.path.getsize(path) == size:
            continue
        write_sized(path + ".tmp", pieces, size)
        os.replace(path + ".tmp", path)
    path8, path16 = os.path.join(out, "export-mix.tsv"), os.path.join(out, "export-mix-utf16.tsv")
    if not (os.path.exists(path8) and os.path.exists(path16)):
        write_twins(path8, path16, export_mix_blocks(rng_for("export-mix")), 64 * MiB)
    # The readings' sets: the same rows (one seed) in each form, each ending
    # with a record of filler letters.
    rows = lambda: reading_rows(rng_for("readings"), pool)
    readings = {
        "quoted-minimal.tsv": (map(quoted_records(csv.QUOTE_MINIMAL), rows()), lambda n: b"x" * (n - 2) + b"\r\n"),
        "quoted-all.tsv": (map(quoted_records(csv.QUOTE_ALL), rows()), lambda n: b'"' + b"x" * (n - 4) + b'"\r\n'),
        "escaped.tsv": (map(escaped_records, rows()), lambda n: b"x" * (n - 1) + b"\n"),
    }
    for name, (blocks, filler) in readings.items():
        path = os.path.join(out, name)
        if os.path.exists(path) and os.path.getsize(path) == 256 * MiB:
            continue
        write_records(path + ".tmp", blocks, 256 * MiB, filler)
        os.replace(path + ".tmp", path)
    # The UTF-8 twin of cjk-utf16.tsv: the same characters.
    twin = os.path.join(out, "cjk-utf8.tsv")
    if not os.path.exists(twin):
        with open(os.path.join(out, "cjk-utf16.tsv"), "rb") as f:
            text = f.read()[2:].decode("utf-16-le")
        with open(twin + ".tmp", "wb") as f:
            f.write(text.encode())
        os.replace(twin + ".tmp", twin)
    # The prose sets: one table (one seed) in each form, LF and CR LF.
    prose_pool = prose_rows(random.Random(f"{SEED}-prose"), 100_000)
    prose = {}
    for suffix, end in (("", "\n"), ("-crlf", "\r\n")):
        e = len(end)
        prose.update({
            f"prose-escaped{suffix}.tsv": (prose_escaped(end), lambda n, end=end, e=e: b"x" * (n - e) + end.encode()),
            f"prose-minimal{suffix}.tsv": (prose_minimal(end), lambda n, end=end, e=e: b"x" * (n - e) + end.encode()),
            f"prose-text-quoted{suffix}.tsv": (prose_text_quoted(end),
                                               lambda n, end=end, e=e: b'"' + b"x" * (n - e - 2) + b'"' + end.encode()),
        })
    for name, (encode, filler) in prose.items():
        path = os.path.join(out, name)
        if os.path.exists(path) and os.path.getsize(path) == 256 * MiB:
            continue
        blocks = map(encode, prose_blocks(rng_for("prose"), prose_pool))
        write_records(path + ".tmp", blocks, 256 * MiB, filler)
        os.replace(path + ".tmp", path)
    print(out)


if __name__ == "__main__":
    main()
