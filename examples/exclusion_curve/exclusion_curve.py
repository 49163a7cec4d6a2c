"""Exclusion curve of a small search with its expected bands.

A search saw the events of events.txt (recoil energies between 1 and 40 keV).
The signal hypotheses are exponential spectra dN/dE ~ exp(-E/E0) for slopes E0
from 0.5 to 50 keV; each hypothesis expects scale(E0) events per pb of
cross-section (the part of its spectrum above the 1 keV threshold). The
background expected before unblinding is 4 events, flat in energy. The script
computes the 90 % upper limit on the cross-section for every E0, the expected
limit with its 68 % and 95 % bands from toy experiments, and draws the curve.

    PYTHONPATH=build/release/python python3 examples/exclusion_curve/exclusion_curve.py --out run

The same hypotheses, tabulated, are in spectra.txt for the option program
(written by this script with --write-spectra; see the README).
"""
import argparse
import os

import matplotlib

matplotlib.use("Agg")  # files only: no window
import numpy as np  # noqa: E402

import upperlim  # noqa: E402

E_LO, E_HI = 1.0, 40.0          # keV: the analysis range
EXPOSURE = 120.0                # events per pb for a spectrum entirely inside the range
BACKGROUND_EVENTS = 4.0


def exponential_cdf(e0):
    """CDF over [E_LO, E_HI] of the spectrum exp(-E/e0), truncated to the range."""
    norm = np.exp(-E_LO / e0) - np.exp(-E_HI / e0)
    return lambda e: (np.exp(-E_LO / e0) - np.exp(-np.asarray(e, dtype=float) / e0)) / norm


def events_per_pb(e0):
    """Expected signal events per pb: the exposure times the spectrum's share inside the range."""
    return EXPOSURE * (np.exp(-E_LO / e0) - np.exp(-E_HI / e0))


SLOPES = np.geomspace(0.5, 50.0, 21)   # keV: E0 of each hypothesis
SPECTRUM_POINTS = np.geomspace(E_LO, E_HI, 121)   # denser where the steep spectra fall


def write_spectra(path):
    """The hypotheses as the option program's spectra file: dN/dE = exp(-E/E0) at SPECTRUM_POINTS."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Exponential spectra dN/dE = exp(-E/E0) between 1 and 40 keV, for the option program\n"
                "# (written by exclusion_curve.py --write-spectra). For each hypothesis:\n"
                "#   hypothesis NAME PARAMETER EVENTS_PER_UNIT spectrum\n"
                "# with PARAMETER = E0 in keV and SCALE = expected signal events per pb, then 'E dN/dE' a line.\n")
        for e0 in SLOPES:
            f.write(f"hypothesis E0={e0:.3g}keV {e0:.10g} {events_per_pb(e0):.10g} spectrum\n")
            f.writelines(f"{e:.10g} {np.exp(-e / e0):.10g}\n" for e in SPECTRUM_POINTS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--events", default=os.path.join(here, "events.txt"))
    ap.add_argument("--out", default=".", help="directory for exclusion_curve.svg and .png")
    ap.add_argument("--tables", default=None, help="directory of the seven table files (default: the usual search)")
    ap.add_argument("--toys", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=20261221)
    ap.add_argument("--threads", type=int, default=None)
    ap.add_argument("--write-spectra", metavar="FILE", help="write the hypotheses as a spectra file and stop")
    args = ap.parse_args()
    if args.write_spectra:
        write_spectra(args.write_spectra)
        return

    energies = np.loadtxt(args.events, comments="#")
    slopes = SLOPES
    hypotheses = [dict(name=f"E0 = {e0:.3g} keV", cdf=exponential_cdf(e0), range=(E_LO, E_HI), parameter=e0,
                       events_per_unit=events_per_pb(e0)) for e0 in slopes]
    background = upperlim.BackgroundModel(BACKGROUND_EVENTS, upperlim.Spectrum([E_LO, E_HI], [1.0, 1.0]))
    curve = upperlim.exclusion_curve(energies, hypotheses, cl=0.9, tables=args.tables, threads=args.threads,
                                     background_model=background, toys=args.toys, seed=args.seed)

    os.makedirs(args.out, exist_ok=True)
    svg = os.path.join(args.out, "exclusion_curve.svg")
    png = os.path.join(args.out, "exclusion_curve.png")
    ax = upperlim.plot_limit_curve(curve, x_label="spectral slope E0", x_unit="keV",
                                   y_label="cross-section, 90 % CL upper limit", y_unit="pb",
                                   title=f"Exponential spectra: {len(energies)} events, {args.toys} background toys",
                                   save=svg)
    ax.figure.savefig(png)
    e = curve.expected
    print(f"{'E0 [keV]':>9} {'limit [pb]':>11} {'expected [pb]':>14} {'68 % band [pb]':>19}  status")
    for i, e0 in enumerate(slopes):
        print(f"{e0:9.3g} {curve.scaled_limit[i]:11.4g} {e.scaled_quantiles[i, 2]:14.4g}"
              f" {e.scaled_quantiles[i, 1]:9.4g}-{e.scaled_quantiles[i, 3]:<9.4g}  {curve.status[i]}")
    print(f"wrote {svg} and {png}")


if __name__ == "__main__":
    main()
