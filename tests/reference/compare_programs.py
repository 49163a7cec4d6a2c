#!/usr/bin/env python3
"""Runs two builds of the batch program on the same event files and compares
what they write (the ULoutput line, the console and the exit status) byte
for byte.

    tests/reference/compare_programs.py OLD_PROGRAM NEW_PROGRAM --tables data \
        [--cases 3000] [--seed 1] [--jobs 6]

The event lists: fixed shapes (evenly spaced, clustered, at the ends of the
range, repeated values, out-of-order and out-of-range events) and random
lists with N spread from 0 to a few thousand, with many N on both sides of
55 (where the starting estimate begins). Prints a summary and the first
differences; the exit status is 1 when any output differs.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile


def fixed_cases():
    cases = []
    for n in (0, 1, 2, 3, 5, 10, 20, 54, 55, 56, 100, 300, 1000):
        cases.append(("even%d" % n, [(i + 0.5) / n for i in range(n)] if n else []))
    cases.append(("cluster", sorted([0.5 + 0.001 * i for i in range(30)] + [0.05, 0.95])))
    cases.append(("ends", [1e-9, 2e-9, 0.999999999, 1.0]))
    cases.append(("zeros", [0.0] * 5))
    cases.append(("ones", [1.0] * 5))
    cases.append(("repeats", sorted([0.25] * 10 + [0.75] * 10)))
    cases.append(("unordered", [0.5, 0.2, 0.9]))
    cases.append(("outside", [-0.1, 0.5, 1.2]))
    return cases


def random_cases(count, seed):
    rng = random.Random(seed)
    cases = []
    for k in range(count):
        r = rng.random()
        if r < 0.35:
            n = rng.randint(0, 54)
        elif r < 0.6:
            n = rng.randint(55, 200)
        elif r < 0.9:
            n = rng.randint(201, 1500)
        else:
            n = rng.randint(1501, 4000)
        shape = rng.random()
        if shape < 0.5:
            ev = [rng.random() for _ in range(n)]
        elif shape < 0.8:
            # a signal-like part and a lump of background
            c = rng.random()
            w = rng.uniform(0.01, 0.3)
            ev = [rng.random() if rng.random() < 0.6 else min(1.0, max(0.0, rng.gauss(c, w))) for _ in range(n)]
        else:
            # events on a coarse grid (equal values)
            ev = [round(rng.random(), 3) for _ in range(n)]
        ev.sort()
        cases.append(("random%d_n%d" % (k, n), ev))
    return cases


def ulinput(events):
    lines = ["1.0", "0.0", "1.0"] + ["%.10f" % v for v in events]
    return "\n".join(lines) + "\n"


def run(program, tables, text):
    d = tempfile.mkdtemp(prefix="ulcmp")
    try:
        with open(os.path.join(d, "ULinput"), "w") as f:
            f.write(text)
        env = dict(os.environ, UPPERLIM_TABLES=tables, OMP_NUM_THREADS="1")
        p = subprocess.run([program], cwd=d, env=env, capture_output=True, timeout=600)
        out = b""
        path = os.path.join(d, "ULoutput")
        if os.path.exists(path):
            with open(path, "rb") as f:
                out = f.read()
        return (p.returncode, p.stdout, p.stderr, out)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def compare(args, case):
    name, events = case
    text = ulinput(events)
    a = run(args.old, args.tables, text)
    b = run(args.new, args.tables, text)
    return name, len(events), a, b


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--tables", required=True, help="directory of the seven table files")
    ap.add_argument("--cases", type=int, default=3000, help="number of random event lists")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=6)
    args = ap.parse_args()
    args.old = os.path.abspath(args.old)
    args.new = os.path.abspath(args.new)
    args.tables = os.path.abspath(args.tables)

    cases = fixed_cases() + random_cases(args.cases, args.seed)
    differ = []
    ns = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as ex:
        for name, n, a, b in ex.map(lambda c: compare(args, c), cases):
            ns.append(n)
            if a != b:
                differ.append((name, a, b))
    small = sum(1 for n in ns if n <= 54)
    print("%d event lists (N from %d to %d; %d with N <= 54, %d with N >= 55): %d differ"
          % (len(cases), min(ns), max(ns), small, len(ns) - small, len(differ)))
    for name, a, b in differ[:10]:
        print("DIFFERS", name)
        print("  old:", a)
        print("  new:", b)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
