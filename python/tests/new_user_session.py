"""A new user's first session, run by test_new_user_session.py with the python of a fresh venv into which
the package was pip-installed (the console script upperlim-cli on PATH). Every step asserts what the user
would check by eye; the last line printed is "session ok" followed by the steps skipped, if any.

    python new_user_session.py WORKDIR
"""
import json
import os
import pickle
import struct
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import upperlim  # noqa: E402

work = sys.argv[1]
os.chdir(work)
skipped = []


def cli(*args):
    """The option program as the user calls it from the shell."""
    r = subprocess.run(["upperlim-cli", *args], capture_output=True, text=True)
    assert r.returncode == 0 and r.stderr == "", (args, r.returncode, r.stderr)
    return [json.loads(line) for line in r.stdout.splitlines()]


# 1. The quick start: a limit from three events' signal fractions, and the same from the option program.
r = upperlim.upper_limit([0.12, 0.47, 0.81], cl=0.9)
assert r.valid and r.n_events == 3 and r.limit > 2.30, r
with open("fractions.txt", "w") as f:
    f.write("0.12\n0.47\n0.81\n")
(line,) = cli("--events-format", "list", "--output", "json", "fractions.txt")
assert line["limit"] == r.limit and line["status"] == r.status and line["valid"] == r.valid, (line, r)
print(f"quick start: limit {r.limit:.6g}, the option program's {line['limit']:.6g}")

# 2. Events as the analysis wrote them: a CSV with a header; exponential spectra of slope E0 between 1 and
# 40 keV, tabulated; a flat background of 3 events for the toys.
with open("events.csv", "w") as f:
    f.write("run,energy_keV\n1,2.9\n1,6.2\n2,11.8\n2,19.5\n3,27.3\n3,35.9\n")
energies = upperlim.read_events("events.csv", "energy_keV")
assert energies.dtype == np.float64 and list(energies) == [2.9, 6.2, 11.8, 19.5, 27.3, 35.9]
E = np.geomspace(1.0, 40.0, 61)
slopes = [1.0, 2.0, 5.0, 10.0, 20.0, 40.0]
per_pb = [100.0 * (np.exp(-1.0 / s) - np.exp(-40.0 / s)) for s in slopes]
hypotheses = [dict(name=f"E0={s:g}keV", parameter=s, events_per_unit=k, spectrum=(E, np.exp(-E / s)))
              for s, k in zip(slopes, per_pb)]
TOYS, SEED = 200, 7
background = upperlim.BackgroundModel(3.0, upperlim.Spectrum([1.0, 40.0], [1.0, 1.0]))
curve = upperlim.exclusion_curve(energies, hypotheses, background_model=background, toys=TOYS, seed=SEED, threads=2)
assert len(curve) == len(slopes) and curve.expected is not None

# 3. The curve with its bands in a figure that holds other content, saved as PDF and PNG.
fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.5), layout="constrained")
right.hist(energies, bins=8, range=(1, 40))
right.set_xlabel("energy [keV]")
ax = upperlim.plot_limit_curve(curve, left, x_label="E0", x_unit="keV", y_label="cross-section", y_unit="pb")
assert ax is left and len(fig.axes) == 2
assert ax.get_xlim() == (1.0, 40.0) and ax.get_xlabel() == "E0 [keV]"
fig.savefig("curve.pdf")
fig.savefig("curve.png", dpi=100)
with open("curve.pdf", "rb") as f:
    assert f.read(5) == b"%PDF-"
with open("curve.png", "rb") as f:
    head = f.read(24)
assert head[1:4] == b"PNG" and struct.unpack(">II", head[16:24]) == (1100, 450), head
print("curve drawn and saved as curve.pdf and curve.png")

# 4. The curve as a table.
try:
    import pandas as pd
except ImportError:
    skipped.append("DataFrame (pandas is not installed)")
else:
    df = curve.to_dataframe()
    assert isinstance(df, pd.DataFrame) and len(df) == len(slopes)
    assert list(df["parameter"]) == slopes and np.array_equal(df["scaled_limit"].to_numpy(), curve.scaled_limit)
    assert np.array_equal(df["expected_q0.5"].to_numpy(), curve.expected.scaled_quantiles[:, 2])
    print(df[["name", "parameter", "scaled_limit", "expected_q0.5", "status"]].to_string(index=False))

# 5. A result and the curve pickled and read back are the same.
back = pickle.loads(pickle.dumps(r))
assert back == r and back.to_dict() == r.to_dict()
again = pickle.loads(pickle.dumps(curve))
assert again == curve and np.array_equal(again.scaled_limit, curve.scaled_limit)
assert np.array_equal(again.expected.scaled_quantiles, curve.expected.scaled_quantiles)

# 6. The option program on the same inputs: the events, the same tabulated spectra and background: the
# same numbers, bit for bit.
with open("spectra.txt", "w") as f:
    for h in hypotheses:
        f.write(f"hypothesis {h['name']} {h['parameter']!r} {h['events_per_unit']!r} spectrum\n")
        f.writelines(f"{x!r} {y!r}\n" for x, y in zip(*h["spectrum"]))
with open("background.txt", "w") as f:
    f.write("1 1\n40 1\n")
with open("energies.txt", "w") as f:
    f.writelines(f"{e!r}\n" for e in energies)
lines = cli("--spectra", "spectra.txt", "--observed", "energies.txt", "--toys", str(TOYS), "--seed", str(SEED),
            "--background-model", "3", "--background-model-shape", "background.txt",
            "--background-model-format", "spectrum", "--threads", "2")
assert len(lines) == len(slopes)
for i, d in enumerate(lines):
    assert d["hypothesis"] == curve.names[i] and d["parameter"] == curve.parameter[i], (d, i)
    assert d["limit"] == curve.limit[i] and d["scaled_limit"] == curve.scaled_limit[i], (d["limit"], curve.limit[i])
    assert d["expected"]["scaled_quantiles"] == list(curve.expected.scaled_quantiles[i]), i
print("the option program gives the same limits and bands")
print("session ok" + "".join(f"; skipped: {s}" for s in skipped))
