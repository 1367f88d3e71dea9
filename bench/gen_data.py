#!/usr/bin/env python3
"""Writes reproducible benchmark inputs into a folder.

realistic.tsv (256 MiB): an export of mixed columns, about 10 % tabs and line
feeds, some quotes and commas, 1 % CR LF lines, non-ASCII text.
tabs.tsv, quotes.tsv, plain.tsv (64 MiB each): all tabs, all quotes, and text
with no byte that needs converting.
"""
import os
import random
import sys

MiB = 1 << 20


def realistic_rows(rng, count):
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
    rows = []
    for _ in range(count):
        end = "\r\n" if rng.random() < 0.01 else "\n"
        rows.append(("\t".join(field() for _ in range(rng.randint(8, 14))) + end).encode())
    return rows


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


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "build/bench-data"
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20261222)
    pool = realistic_rows(rng, 200_000)

    def realistic():
        while True:
            yield b"".join(rng.choices(pool, k=1000))

    targets = {
        "realistic.tsv": (realistic(), 256 * MiB),
        "tabs.tsv": (iter(lambda: b"\t" * MiB, None), 64 * MiB),
        "quotes.tsv": (iter(lambda: b'"' * MiB, None), 64 * MiB),
        "plain.tsv": (iter(lambda: bytes(rng.choice(b"abcdefghij klmnop,.0123") for _ in range(4096)) * 256,
                           None), 64 * MiB),
    }
    for name, (pieces, size) in targets.items():
        path = os.path.join(out, name)
        if os.path.exists(path) and os.path.getsize(path) == size:
            continue
        write_sized(path + ".tmp", pieces, size)
        os.replace(path + ".tmp", path)
    print(out)


if __name__ == "__main__":
    main()
