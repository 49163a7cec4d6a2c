#!/usr/bin/env python3
"""Compares the limits of two builds of the batch program on random event lists.

Pure-signal event lists (N ~ Poisson(mu), uniform fractions written with six
decimals) at true mu drawn log-uniformly from a range; each list is run through
both programs in a scratch directory. Prints every list whose result line
differs and a summary; with --reference, checks each differing list against
the independent computation of reference_limit.py (every sign change of fup
between the brackets): a limit may only change where fup crosses zero more
than once (or, for N >= 55, where the starting estimate lay below the
crossing), and only upwards.

    compare_limits.py --old OLD/bin/upperlim --new build/release/bin/upperlim \\
        --tables data --lists 4000 --mu 2 100 --threads 10 --reference \\
        --layout build/release/table_layout.json
"""
import argparse
import concurrent.futures
import math
import os
import random
import subprocess
import sys
import tempfile


def run(program, events):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "ULinput"), "w") as fh:
            fh.write("1.0\n0.0\n1.0\n")
            for e in events:
                fh.write(f"{e:.6f}\n")
        subprocess.run([program], cwd=d, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(d, "ULoutput")) as fh:
            return fh.read().splitlines()[-1]


def fields(line):
    return {"limit": float(line[0:13]), "status": int(line[26:31]), "rest": line[31:]}


def events_for(seed, k, lo, hi):
    rng = random.Random(f"{seed}-{k}")
    mu = math.exp(rng.uniform(math.log(lo), math.log(hi)))
    out, t = [], rng.expovariate(1.0)
    while t < mu:
        out.append(float(f"{t / mu:.6f}"))
        t += rng.expovariate(1.0)
    return mu, sorted(out)


def one(args, k):
    mu, events = events_for(args.seed, k, args.mu[0], args.mu[1])
    return k, mu, events, run(args.old, events), run(args.new, events)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--tables", required=True)
    ap.add_argument("--lists", type=int, default=2000)
    ap.add_argument("--mu", type=float, nargs=2, default=[2.0, 100.0])
    ap.add_argument("--seed", type=int, default=4711)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--reference", action="store_true", help="check differing lists against reference_limit.py")
    ap.add_argument("--layout", help="table_layout.json of the build (for --reference)")
    args = ap.parse_args()
    args.old, args.new = os.path.abspath(args.old), os.path.abspath(args.new)
    os.environ["UPPERLIM_TABLES"] = os.path.abspath(args.tables)
    stat = None
    if args.reference:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import reference_limit as ref
        import json
        with open(args.layout) as fh:
            stat = ref.Statistic(args.tables, json.load(fh))
    same = differ = bad = 0
    with concurrent.futures.ThreadPoolExecutor(args.threads) as ex:
        results = sorted(ex.map(lambda k: one(args, k), range(args.lists)))
    for k, mu, events, old, new in results:
        if old == new:
            same += 1
            continue
        differ += 1
        o, n = fields(old), fields(new)
        verdict = ""
        if n["limit"] < o["limit"]:
            verdict = "LOWER"
            bad += 1
        if stat is not None:
            f = ref.fractions(events)
            N = len(events)
            lo, hi = math.log(10.0), N + 4 * math.sqrt(N) + 5
            roots = ref.crossings(stat, f, lo, hi)
            expected = ref.sound_limit(stat, f, lo, hi)
            # One crossing only: a change is allowed only for the large-N
            # starting estimate (N >= 55), which is refined by a root search
            # when fup is not positive just above it.
            if len(roots) < 2 and N < 55:
                verdict += " SINGLE-CROSSING"
                bad += 1
            if expected is None or abs(n["limit"] - expected) > (n["limit"] + 1) * 2e-4:
                verdict += f" REFERENCE-LIMIT-{expected}"
                bad += 1
            verdict += " crossings " + ", ".join(f"{r:.5g}{'+' if s else '-'}" for r, s in roots)
        print(f"list {k} mu {mu:.3f} N {len(events)}: old {old.strip()} | new {new.strip()} {verdict}")
    print(f"{same} identical, {differ} changed, {bad} problems")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
