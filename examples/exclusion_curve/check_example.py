"""Runs the worked example in a scratch directory and checks what it wrote:
an SVG and a PNG of the curve (drawn through matplotlib), and a limit for every
hypothesis that equals a separate upper_limit() call on the same fractions.
With --cli it also runs the option program on the tabulated hypotheses of
spectra.txt and checks its limits and bands against exclusion_curve() on the
same tabulation (bit for bit) and against the exact spectra (to the
tabulation's error)."""
import argparse
import json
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

TOYS = 200
# The limits on the tabulated spectra against the exact ones: the linear
# interpolation of exp(-E/E0) between points a factor 1.032 apart moves the
# scaled limits by 3.1e-4 at most (measured over the 21 hypotheses).
TABULATION_TOLERANCE = 1e-3


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[1:4] == b"PNG", head
    return struct.unpack(">II", head[16:24])


def read_spectra(path):
    """The hypotheses of a spectra file, as exclusion_curve() takes them."""
    hyps = []
    for line in open(path, encoding="utf-8"):
        f = line.split()
        if not f or f[0].startswith("#"):
            continue
        if f[0] == "hypothesis":
            hyps.append(dict(name=f[1], parameter=float(f[2]), events_per_unit=float(f[3]), points=[], values=[]))
        else:
            hyps[-1]["points"].append(float(f[0]))
            hyps[-1]["values"].append(float(f[1]))
    return [dict(name=h["name"], parameter=h["parameter"], events_per_unit=h["events_per_unit"],
                 spectrum=(h["points"], h["values"]))
            for h in hyps]


def bits(x):
    return np.asarray(x, dtype=np.float64).view(np.uint64)


def check_option_program(cli, tables, energies):
    spectra = os.path.join(HERE, "spectra.txt")
    with tempfile.TemporaryDirectory() as out:
        # The file in the repository is the one the script writes.
        example.write_spectra(os.path.join(out, "fresh.txt"))
        assert open(os.path.join(out, "fresh.txt"), encoding="utf-8").read() == open(spectra, encoding="utf-8").read(), \
            "spectra.txt differs from exclusion_curve.py --write-spectra"
        run = subprocess.run([cli, "--tables", tables, "--spectra", spectra, "--observed",
                              os.path.join(HERE, "events.txt"), "--toys", str(TOYS), "--background-model", "4",
                              "--background-model-shape", os.path.join(HERE, "background.txt"), "--background-model-format", "spectrum",
                              "--seed", "20261221", "--threads", "2", "--curve", "curve.svg", "--curve",
                              "curve.png", "--parameter-label", "spectral slope E0", "--parameter-unit", "keV",
                              "--limit-label", "cross-section, 90 % CL upper limit", "--limit-unit", "pb"],
                             cwd=out, capture_output=True, text=True)
        assert run.returncode == 0 and run.stderr == "", run.stderr
        svg = open(os.path.join(out, "curve.svg"), encoding="utf-8").read()
        assert svg.count("<polygon") == 2 and ">spectral slope E0 [keV]<" in svg, "bands or labels missing"
        assert png_size(os.path.join(out, "curve.png")) == (800, 560)
    lines = [json.loads(l) for l in run.stdout.splitlines()]
    hyps = read_spectra(spectra)
    assert len(lines) == len(hyps) == len(example.SLOPES)
    background = upperlim.BackgroundModel(example.BACKGROUND_EVENTS, upperlim.Spectrum([example.E_LO, example.E_HI],
                                                                                       [1, 1]))
    c = upperlim.exclusion_curve(energies, hyps, tables=tables, background_model=background, toys=TOYS, seed=20261221,
                                 threads=2)
    exact = upperlim.exclusion_curve(
        energies, [dict(cdf=example.exponential_cdf(e0), range=(example.E_LO, example.E_HI),
                        events_per_unit=example.events_per_pb(e0)) for e0 in example.SLOPES], tables=tables)
    for i, d in enumerate(lines):
        assert d["hypothesis"] == c.names[i] and d["parameter"] == c.parameter[i]
        assert bits(d["limit"]) == bits(c.limit[i]) and bits(d["scaled_limit"]) == bits(c.scaled_limit[i]), i
        assert np.array_equal(bits(d["expected"]["scaled_quantiles"]), bits(c.expected.scaled_quantiles[i])), i
        rel = abs(d["scaled_limit"] - exact.scaled_limit[i]) / exact.scaled_limit[i]
        assert rel <= TABULATION_TOLERANCE, (i, d["scaled_limit"], exact.scaled_limit[i])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tables", required=True)
    ap.add_argument("--cli", help="the option program upperlim-cli: also check its run on spectra.txt")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run([sys.executable, os.path.join(HERE, "exclusion_curve.py"), "--out", out, "--tables",
                              args.tables, "--toys", str(TOYS), "--threads", "4"], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        svg = open(os.path.join(out, "exclusion_curve.svg"), encoding="utf-8").read()
        assert svg.startswith("<?xml") and svg.rstrip().endswith("</svg>"), "not an SVG document"
        assert png_size(os.path.join(out, "exclusion_curve.png")) == (800, 560)
    # The table it printed holds the limits of separate calls.
    energies = np.loadtxt(os.path.join(HERE, "events.txt"), comments="#")
    lines = [l for l in run.stdout.splitlines() if l[:1] == " " or l[:1].isdigit()]
    slopes = example.SLOPES
    assert len(lines) == len(slopes) + 1, run.stdout
    for e0, line in zip(slopes, lines[1:]):
        f = np.sort(example.exponential_cdf(e0)(energies))
        r = upperlim.upper_limit(f, tables=args.tables)
        printed = float(line.split()[1])
        assert abs(printed - r.limit / example.events_per_pb(e0)) <= 5e-4 * printed, (e0, printed, r.limit)
    if args.cli:
        check_option_program(args.cli, args.tables, energies)
    print("example ok" + (" (with the option program)" if args.cli else ""))


if __name__ == "__main__":
    main()
