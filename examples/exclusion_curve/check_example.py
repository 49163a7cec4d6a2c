"""Runs the worked example in a scratch directory and checks what it wrote:
an SVG with the curve and both bands, a PNG of its size, and a limit for every
hypothesis that equals a separate upper_limit() call on the same fractions."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

import upperlim

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import exclusion_curve as example  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tables", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([sys.executable, os.path.join(HERE, "exclusion_curve.py"), "--out", out, "--tables",
                              args.tables, "--toys", "200", "--threads", "4"], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        svg = open(os.path.join(out, "exclusion_curve.svg"), encoding="utf-8").read()
        assert svg.count("<polygon") == 2 and "Expected, 95 % of toys" in svg and "[keV]" in svg, "bands or labels missing"
        with open(os.path.join(out, "exclusion_curve.png"), "rb") as f:
            head = f.read(24)
        assert head[1:4] == b"PNG" and struct.unpack(">II", head[16:24]) == (800, 560), head
    # The table it printed holds the limits of separate calls.
    energies = np.loadtxt(os.path.join(HERE, "events.txt"), comments="#")
    lines = [l for l in run.stdout.splitlines() if l[:1] == " " or l[:1].isdigit()]
    slopes = np.geomspace(0.5, 50.0, 21)
    assert len(lines) == len(slopes) + 1, run.stdout
    for e0, line in zip(slopes, lines[1:]):
        f = np.sort(example.exponential_cdf(e0)(energies))
        r = upperlim.upper_limit(f, tables=args.tables)
        printed = float(line.split()[1])
        assert abs(printed - r.limit / example.events_per_pb(e0)) <= 5e-4 * printed, (e0, printed, r.limit)
    print("example ok")


if __name__ == "__main__":
    main()
