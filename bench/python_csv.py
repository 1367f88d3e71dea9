#!/usr/bin/env python3
"""The same conversion with Python's csv module, as a user would write it:
tabs and line ends split the input, quotes are text, every field is quoted.
The benchmark times it beside tsv2csv."""
import csv
import io
import sys

src = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", errors="surrogateescape", newline="")
dst = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", errors="surrogateescape", newline="")
csv.writer(dst, quoting=csv.QUOTE_ALL, lineterminator="\n").writerows(
    csv.reader(src, delimiter="\t", quoting=csv.QUOTE_NONE))
dst.flush()
