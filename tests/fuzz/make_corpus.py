#!/usr/bin/env python3
"""Seed corpus of the table-loader fuzzer: the head of each shipped table and
the malformed fixtures of the loader tests, each prefixed with the byte that
selects its table in fuzz_tables.cpp (the position of the file in the
"files" list of the build's table_layout.json, the library's own order).

    tests/fuzz/make_corpus.py --layout build/dev/table_layout.json
"""
import argparse
import json
import pathlib

ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
ap.add_argument("--layout", required=True, help="table_layout.json of a build")
args = ap.parse_args()
with open(args.layout) as fh:
    names = json.load(fh)["files"]

root = pathlib.Path(__file__).resolve().parents[2]
out = pathlib.Path(__file__).resolve().parent / "corpus" / "tables"
out.mkdir(parents=True, exist_ok=True)
for pick, name in enumerate(names):
    src = root / "data" / name
    if src.exists():
        head = b"".join(src.read_bytes().splitlines(keepends=True)[:120])
        (out / f"head_{name}").write_bytes(bytes([pick]) + head)
    for fixture in sorted((root / "tests" / "tables" / "fixtures").glob(name.split(".")[0] + "_*.txt")):
        (out / f"fixture_{fixture.name}").write_bytes(bytes([pick]) + fixture.read_bytes())
