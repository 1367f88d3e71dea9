#!/usr/bin/env python3
"""The same conversion with Python's csv module, as a user would write it:
tabs and line ends split the input, quotes are text, every field is quoted.
With --quoted, the input is read as Python's csv writes TSV (dialect
excel-tab), as tsv2csv --quoted reads it.  The benchmark times it beside
tsv2csv."""
import csv
import io
import sys

src = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", errors="surrogateescape", newline="")
dst = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", errors="surrogateescape", newline="")
if sys.argv[1:] == ["--quoted"]:
    reader = csv.reader(src, dialect="excel-tab")
else:
    reader = csv.reader(src, delimiter="\t", quoting=csv.QUOTE_NONE)
csv.writer(dst, quoting=csv.QUOTE_ALL, lineterminator="\n").writerows(reader)
dst.flush()
