#!/usr/bin/env python3
"""Draws fup(mu) = CMax(mu) - critical value around the limit of the bundled
example (examples/ULinput), from the library's own numbers, into a PNG.

    PYTHONPATH=build/dev/python python3 docs/fup_figure.py --out fup.png

The documentation build runs it (docs/build.py)."""

import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import upperlim  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent


def example_events():
    """The event fractions of examples/ULinput (lines 4 on; a blank line is an event at 0)."""
    lines = (ROOT / "examples" / "ULinput").read_text().splitlines()[3:]
    return [float(x) if x.strip() else 0.0 for x in lines]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="the PNG to write")
    ap.add_argument("--tables", default=str(ROOT / "data"), help="directory of the table files")
    a = ap.parse_args()

    events = example_events()
    r = upperlim.upper_limit(events, cl=0.9, tables=a.tables)
    wide = upperlim._core._cmax_curve(events, 1.6, 1.6 * r.limit, 600, cl=0.9, tables=a.tables)
    lo = min([r.limit] + list(r.extra_roots)) - 0.004
    hi = max([r.limit] + list(r.extra_roots)) + 0.004
    near = upperlim._core._cmax_curve(events, lo, hi, 801, cl=0.9, tables=a.tables)

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(7.0, 6.4), constrained_layout=True)
    top.plot(wide["mu"], wide["cmax"], color="C0", label="CMax(μ) of the events")
    top.plot(wide["mu"], wide["critical"], color="C3", ls="--", label="critical value at CL 0.9")
    top.axvline(r.limit, color="k", lw=0.8)
    top.annotate(f"limit {r.limit:.4f}", (r.limit, 0.5), xytext=(-8, 0), textcoords="offset points",
                 ha="right", fontsize=9)
    top.set_xlabel("μ, expected number of signal events")
    top.set_ylabel("probability")
    top.set_title(f"bundled example: {len(events)} events, status {r.status}")
    top.legend(loc="lower right", fontsize=9)

    fup = [c - k for c, k in zip(near["cmax"], near["critical"])]
    bottom.axhline(0.0, color="0.5", lw=0.8)
    bottom.plot(near["mu"], fup, color="C0", marker=".", ms=2, lw=0.8, label="fup(μ) = CMax − critical value")
    for x in r.extra_roots:
        bottom.axvline(x, color="C1", ls=":", lw=1.0)
    bottom.axvline(r.limit, color="k", lw=0.8, label=f"limit {r.limit:.5f}")
    if r.extra_roots:
        bottom.plot([], [], color="C1", ls=":", label="root found first, and where fup was found not positive")
    bottom.set_xlabel("μ")
    bottom.set_ylabel("fup")
    bottom.set_title("near the limit: every μ above it is excluded (fup > 0)")
    bottom.legend(loc="lower right", fontsize=9)
    bottom.ticklabel_format(axis="x", useOffset=False)
    fig.savefig(a.out, dpi=110)


if __name__ == "__main__":
    main()
