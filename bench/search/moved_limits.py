#!/usr/bin/env python3
"""How far the limits with status 512 moved from the root found first.

A limit with status 512 lies at the next crossing above the root the search
found first (ExtraRoots(1)); this counts, on signal-only lists (the events of
a unit-rate process below a true mu, as fractions of mu) and on the bundled
example, how many such limits moved by less than the root search's own
tolerance at that root, (|root| + 1) * kSearchEps: moves the search cannot
tell from the uncertainty of the root itself.

    PYTHONPATH=build/release/python python3 bench/search/moved_limits.py [LISTS] [THREADS]

LISTS lists per true mu (default 20000), THREADS the threads of the batch
(default 4). CL 0.9, Ifmin 1, the tables the module finds (data/).
"""
import os
import random
import sys

import upperlim

K_SEARCH_EPS = 9.999999747378752e-05  # the root search's relative tolerance (a float's 1e-4)
TRUE_MU = (13.0, 40.0)
SEED = 2027


def process_events(rng, mu):
    """Fractions of mu of the events of a unit-rate process on [0, mu]."""
    events = []
    t = rng.expovariate(1.0)
    while t < mu:
        events.append(t / mu)
        t += rng.expovariate(1.0)
    return events


def example_events(path):
    """The events of a ULinput: three header values, then one fraction a line."""
    with open(path) as f:
        values = [float(line) for line in f if line.strip()]
    return sorted(values[3:])


def tally(name, results):
    moved = [r for r in results if r.flags["moved_above_later_crossing"]]
    ratios = []
    moves = []
    inside = 0
    for r in moved:
        root = r.extra_roots[0] + r.mub
        move = r.limit - r.extra_roots[0]
        tol = (abs(root) + 1.0) * K_SEARCH_EPS
        ratios.append(move / tol)
        moves.append(move)
        if move < tol:
            inside += 1
    ratios.sort()
    moves.sort()
    limits = sorted(r.limit for r in moved)

    def q(p, v=ratios):
        return v[min(len(v) - 1, int(p * len(v)))] if v else float("nan")

    share = 100.0 * len(moved) / len(results) if results else 0.0
    share_inside = 100.0 * inside / len(moved) if moved else 0.0
    print(f"{name}: {len(results)} limits, status 512 on {len(moved)} ({share:.2f} %), "
          f"moved less than the tolerance: {inside} ({share_inside:.1f} % of them); "
          f"move / tolerance at 10/50/90 %: {q(0.1):.3g} {q(0.5):.3g} {q(0.9):.3g}; "
          f"move {q(0.1, moves):.2g} {q(0.5, moves):.2g} {q(0.9, moves):.2g}; median limit {q(0.5, limits):.4g}")
    return len(moved), inside


def main():
    lists = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    threads = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    rng = random.Random(SEED)
    for mu in TRUE_MU:
        fractions = [process_events(rng, mu) for _ in range(lists)]
        tally(f"signal only, true mu {mu:g}", upperlim.upper_limits(fractions, cl=0.9, ifmin=1, threads=threads))
    here = os.path.dirname(os.path.abspath(__file__))
    example = os.path.join(here, "..", "..", "examples", "ULinput")
    r = upperlim.upper_limit(example_events(example), cl=0.9, ifmin=1)
    tally("examples/ULinput", [r])
    if r.flags["moved_above_later_crossing"]:
        print(f"  limit {r.limit:.6f}, root found first {r.extra_roots[0]:.6f}, "
              f"moved {r.limit - r.extra_roots[0]:.3g}, tolerance {(abs(r.extra_roots[0]) + 1) * K_SEARCH_EPS:.3g}")


if __name__ == "__main__":
    main()
