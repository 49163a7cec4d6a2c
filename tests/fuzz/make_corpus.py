#!/usr/bin/env python3
"""Seed corpus of the table-loader fuzzer: the head of each shipped table and
the malformed fixtures of the loader tests, each prefixed with the byte that
selects its table in fuzz_tables.cpp."""
import pathlib

root = pathlib.Path(__file__).resolve().parents[2]
out = pathlib.Path(__file__).resolve().parent / "corpus" / "tables"
out.mkdir(parents=True, exist_ok=True)
names = ["CLtable.txt", "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt",
         "CMaxf.txt", "CMaxfLow.txt", "CMaxflowNew.txt"]
for pick, name in enumerate(names):
    src = root / "data" / name
    if src.exists():
        head = b"".join(src.read_bytes().splitlines(keepends=True)[:120])
        (out / f"head_{name}").write_bytes(bytes([pick]) + head)
    for fixture in sorted((root / "tests" / "tables" / "fixtures").glob(name.split(".")[0] + "_*.txt")):
        (out / f"fixture_{fixture.name}").write_bytes(bytes([pick]) + fixture.read_bytes())
