#!/usr/bin/env python3
"""The dynamic symbols that the shared library defines (nm -D --defined-only,
demangled) must be exactly the public API listed in the expected file: every
function and class of upperlim/upperlim.hpp and the exceptions of
upperlim/errors.hpp, and nothing else."""
import argparse
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--library", required=True)
    ap.add_argument("--expected", required=True)
    a = ap.parse_args()
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", a.library], capture_output=True, text=True, check=True)
    # "<address> <type> <name>": the name may hold spaces.
    exported = {line.split(" ", 2)[2] for line in out.stdout.splitlines() if line.count(" ") >= 2}
    with open(a.expected, encoding="utf-8") as f:
        expected = {l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")}
    extra = sorted(exported - expected)
    missing = sorted(expected - exported)
    for s in extra:
        print("exported beyond the public API:", s)
    for s in missing:
        print("not exported:", s)
    print(f"{len(exported)} distinct exported symbols, {len(expected)} expected")
    return 1 if extra or missing else 0


if __name__ == "__main__":
    sys.exit(main())
