"""Limits per second of the Python module's upper_limits against the C++ batch call ul::upper_limits, side by
side in one run on the same lists (Poisson(30) and Poisson(300) events a list, uniform fractions), at a
number of threads. The two sides take turns, repetition by repetition, so that both see the same load.

    python3 bench/python/python_batch_bench.py --build build/release [--threads 12] [--lists 40000]

The Python side is timed in its two forms: a list of numpy arrays, and one flat array with offsets. Prints
the load (os.getloadavg) before and after, each side's median limits per second, and the ratio
Python / C++.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="the build directory (release)")
    ap.add_argument("--threads", type=int, default=12)
    ap.add_argument("--lists", type=int, default=40000, help="lists per batch")
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--means", type=float, nargs="+", default=[30.0, 300.0])
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import upperlim

    reference = build / "bin" / "python_batch_reference"
    tables = pathlib.Path(upperlim.__file__).parent / "tables"
    print(f"load before: {' '.join(f'{x:.1f}' for x in os.getloadavg())} on {os.cpu_count()} CPUs; "
          f"{args.threads} threads, {args.lists} lists a batch, {args.repetitions} repetitions")
    for mean in args.means:
        rng = np.random.default_rng(int(mean))
        lists = [np.sort(rng.random(rng.poisson(mean))) for _ in range(args.lists)]
        offsets = np.concatenate([[0], np.cumsum([len(l) for l in lists])]).astype(np.int64)
        flat = np.concatenate(lists)
        with tempfile.NamedTemporaryFile(suffix=".bin") as f:
            f.write(np.int64(len(lists)).tobytes() + offsets.tobytes() + flat.tobytes())
            f.flush()
            cxx, py_lists, py_flat = [], [], []
            checksum_py = None
            for _ in range(args.repetitions):
                out = subprocess.run([str(reference), f.name, str(tables), str(args.threads), "1"], check=True,
                                     capture_output=True, text=True).stdout.split("\n")
                cxx.append(float(out[0].split()[1]))
                checksum_cxx = float(out[1].split()[1])
                t0 = time.perf_counter()
                r = upperlim.upper_limits(lists, threads=args.threads, tables=tables)
                py_lists.append(len(lists) / (time.perf_counter() - t0))
                t0 = time.perf_counter()
                r2 = upperlim.upper_limits(flat, offsets=offsets, threads=args.threads, tables=tables)
                py_flat.append(len(lists) / (time.perf_counter() - t0))
                checksum_py = sum(r.limits.tolist())  # in order, as the C++ side adds them
                assert np.array_equal(r.limits, r2.limits)
        c, pl, pf = (statistics.median(x) for x in (cxx, py_lists, py_flat))
        same = "same limits" if checksum_py == checksum_cxx else f"LIMITS DIFFER ({checksum_py} vs {checksum_cxx})"
        print(f"Poisson({mean:g}): C++ {c:,.0f} limits/s; Python lists of arrays {pl:,.0f} ({pl / c:.2f} of C++), "
              f"flat array {pf:,.0f} ({pf / c:.2f}); {same}")
    print(f"load after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
