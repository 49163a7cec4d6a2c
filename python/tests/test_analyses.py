"""Exclusion curves and expected limits against separate calls, numpy's order statistics, closed forms and the
option program."""
import json
import math
import os
import subprocess

import numpy as np
import pytest

import upperlim

ENERGIES = np.array([3.1, 0.4, 7.9, 1.6, 2.2, 12.5, 0.9])
RANGE = (0.0, 15.0)
TAUS = [0.5, 1.0, 2.0, 4.0, 8.0, 16.0]


def exp_cdf(tau, lo=RANGE[0], hi=RANGE[1]):
    """CDF of an exponential spectrum exp(-E/tau) truncated to [lo, hi]."""
    norm = math.exp(-lo / tau) - math.exp(-hi / tau)
    return lambda e: (np.exp(-lo / tau) - np.exp(-np.asarray(e, dtype=float) / tau)) / norm


def hypotheses():
    return [dict(name=f"tau {t}", cdf=exp_cdf(t), range=RANGE, parameter=t, events_per_unit=50.0 * t) for t in TAUS]


def bits(x):
    return np.asarray(x, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("threads", [1, 2, 8])
def test_each_limit_is_the_bits_of_a_separate_call(tables, threads):
    c = upperlim.exclusion_curve(ENERGIES, hypotheses(), tables=tables, threads=threads, cl=0.95, fmin=0.01)
    assert len(c) == len(TAUS) and c.names[2] == "tau 2.0"
    for i, t in enumerate(TAUS):
        f = np.sort(exp_cdf(t)(ENERGIES))
        r = upperlim.upper_limit(f, tables=tables, cl=0.95, fmin=0.01)
        assert bits(c.limit[i]) == bits(r.limit)
        assert c.status[i] == r.status and tuple(c.endpoints[i]) == r.endpoints
        # The curve's arrays hold NaN for a crossing not found; a Result lists only those found.
        assert tuple(c.interval[i]) == r.interval
        assert tuple(float(v) for v in c.extra_roots[i] if not np.isnan(v)) == r.extra_roots
        assert c.valid[i] == r.valid and c.messages[i] == r.messages and c.warnings[i] == r.warnings
        assert c.scaled_limit[i] == r.limit / (50.0 * t)
        assert {k: bool(v[i]) for k, v in c.flags.items()} == r.flags
    np.testing.assert_array_equal(c.parameter, TAUS)


def piecewise_linear_cdf(points, dnde, x):
    """The CDF of a density linear between points, integrated here segment by segment."""
    points, dnde = np.asarray(points, float), np.asarray(dnde, float)
    seg = np.diff(points) * (dnde[1:] + dnde[:-1]) / 2
    cum = np.concatenate([[0.0], np.cumsum(seg)])
    j = np.clip(np.searchsorted(points, x, side="right") - 1, 0, len(points) - 2)
    t = x - points[j]
    h = points[j + 1] - points[j]
    part = dnde[j] * t + (dnde[j + 1] - dnde[j]) * t * t / (2 * h)
    return np.clip((cum[j] + part) / cum[-1], 0.0, 1.0)


def test_tabulated_spectrum_gives_the_limit_of_its_integrated_cdf(tables):
    points = np.linspace(0.0, 15.0, 31)
    specs = [dict(spectrum=(points, np.exp(-points / t) + 0.05), name=f"s{t}") for t in TAUS]
    c = upperlim.exclusion_curve(ENERGIES, specs, tables=tables)
    for i, s in enumerate(specs):
        f = np.sort(piecewise_linear_cdf(*s["spectrum"], ENERGIES))
        assert c.limit[i] == pytest.approx(upperlim.upper_limit(f, tables=tables).limit, rel=1e-9)


def test_a_bare_callable_and_a_shared_range_are_accepted(tables):
    c = upperlim.exclusion_curve(list(ENERGIES), [exp_cdf(2.0)], range=RANGE, tables=tables)
    ref = upperlim.exclusion_curve(ENERGIES, [dict(cdf=exp_cdf(2.0), range=RANGE)], tables=tables)
    assert c.limit[0] == ref.limit[0] and c.names == ["hypothesis 0"]
    assert np.isnan(c.parameter[0]) and c.events_per_unit[0] == 1.0


def scalar_only_cdf(e):
    if isinstance(e, np.ndarray):
        raise TypeError("scalars only")
    return e / 15.0


BAD_HYPOTHESES = [
    ("not_monotone", dict(name="wiggly", cdf=lambda e: (e / 15.0 + 0.2 * np.sin(e)).clip(0, 1) * (e < 15) + (e >= 15),
                          range=RANGE),
     r"^wiggly: its CDF is not monotone: .* at events\[\d\] = "),
    ("not_zero_at_lower_end", dict(name="offset", cdf=lambda e: 0.1 + 0.9 * e / 15.0, range=RANGE),
     r"^offset: its CDF is 0\.1 at the lower end of the range \(0\) and 1 at the upper end \(15\); it must be 0 and 1"),
    ("not_one_at_upper_end", dict(name="short", cdf=lambda e: e / 20.0, range=RANGE),
     r"^short: its CDF is 0 at the lower end .* and 0\.75 at the upper end \(15\)"),
    ("event_outside_range", dict(name="narrow", cdf=lambda e: np.asarray(e) / 10.0, range=(0.0, 10.0)),
     r"^narrow: events\[5\] = 12\.5 lies outside the range 0 to 10 of the hypothesis$"),
    ("spectrum_too_short", dict(name="short", spectrum=([0.0, 10.0], [1.0, 1.0])),
     r"^short: events\[5\] = 12\.5 lies outside the range 0 to 10"),
    ("not_a_probability", dict(name="big", cdf=lambda e: np.where(e > 5, 2.0, e / 15.0) * (e < 15) + (e >= 15),
                               range=RANGE),
     r"^big: its CDF at events\[\d\] = .* is 2, not a probability from 0 to 1$"),
    ("no_range", dict(name="free", cdf=lambda e: e), r"^free: a hypothesis given by a callable CDF needs its range"),
    ("negative_density", dict(name="neg", spectrum=([0.0, 5.0, 15.0], [1.0, -1.0, 1.0])),
     r"^neg: spectrum: the density at point 1 \(5\) is -1"),
    ("unknown_key", dict(name="typo", cfd=lambda e: e), r"^typo: unknown key 'cfd'"),
    ("old_name_of_events_per_unit", dict(name="old", cdf=lambda e: e, scale=2.0), r"^old: unknown key 'scale'"),
    ("bad_events_per_unit", dict(name="sc", cdf=lambda e: np.asarray(e) / 15.0, range=RANGE, events_per_unit=0.0),
     r"^sc: events_per_unit 0 must be a finite number above 0$"),
    ("tabulated_cdf_not_monotone", dict(name="tab", cdf=([0.0, 5.0, 10.0, 15.0], [0.0, 0.6, 0.5, 1.0])),
     r"^tab: cdf: the CDF is not monotone: 0\.5 at point 2 \(10\) is below 0\.6 at the point before it$"),
    ("tabulated_cdf_not_one_at_upper_end", dict(name="tab", cdf=([0.0, 15.0], [0.0, 0.9])),
     r"^tab: cdf: the CDF is 0\.9 at the upper end of the range \(point 1 \(15\)\); it must be 1 there$"),
]


@pytest.mark.parametrize("case,hyp,message", BAD_HYPOTHESES, ids=[b[0] for b in BAD_HYPOTHESES])
def test_bad_hypothesis_names_itself_and_the_event(tables, case, hyp, message):
    good = dict(name="good", cdf=exp_cdf(1.0), range=RANGE)
    with pytest.raises(ValueError, match=message):
        upperlim.exclusion_curve(ENERGIES, [good, hyp], tables=tables)


def test_a_tabulated_cdf_is_linear_between_its_points(tables):
    # A straight CDF from 0 to 15: the fraction of an event e is e / 15.
    c = upperlim.exclusion_curve(ENERGIES, [dict(cdf=([0.0, 15.0], [0.0, 1.0]), events_per_unit=3.0)], tables=tables)
    r = upperlim.upper_limit(np.sort(ENERGIES / 15.0), tables=tables)
    assert bits(c.limit[0]) == bits(r.limit) and c.scaled_limit[0] == r.limit / 3.0


def test_a_cdf_for_scalars_only_is_called_value_by_value(tables):
    c = upperlim.exclusion_curve(ENERGIES, [dict(cdf=scalar_only_cdf, range=RANGE)], tables=tables)
    f = np.sort(ENERGIES / 15.0)
    assert c.limit[0] == upperlim.upper_limit(f, tables=tables).limit


def test_bad_events_and_arguments(tables):
    h = [dict(cdf=exp_cdf(1.0), range=RANGE)]
    with pytest.raises(ValueError, match=r"^events\[1\] = nan is not finite$"):
        upperlim.exclusion_curve([1.0, float("nan")], h, tables=tables)
    with pytest.raises(ValueError, match=r"^hypotheses: at least one"):
        upperlim.exclusion_curve(ENERGIES, [], tables=tables)
    with pytest.raises(ValueError, match=r"^threads: 0 is not a positive number of threads"):
        upperlim.exclusion_curve(ENERGIES, h, tables=tables, threads=0)
    with pytest.raises(ValueError, match=r"^cl: "):
        upperlim.exclusion_curve(ENERGIES, h, tables=tables, cl=0.5)
    with pytest.raises(ValueError, match=r"^toys: toy experiments need background_model"):
        upperlim.exclusion_curve(ENERGIES, h, tables=tables, toys=10)
    with pytest.raises(ValueError, match=r"^shape: a callable background CDF needs range"):
        upperlim.BackgroundModel(3.0, lambda x: x)
    with pytest.raises(TypeError, match=r"^shape: None \(uniform\), a callable CDF, or a Histogram"):
        upperlim.BackgroundModel(3.0, [0.1, 0.2])


@pytest.mark.parametrize("count", [1e300, 1e12, 1e9, math.inf, math.nan, -1.0])
def test_a_background_model_no_toy_can_hold_is_refused_at_once(count):
    with pytest.raises(ValueError, match=r"^count: "):
        upperlim.BackgroundModel(count)


# ---------------------------------------------------------------------------
# Expected limits.

UNIFORM = upperlim.Sample(np.linspace(0.0005, 0.9995, 1000))


@pytest.mark.parametrize("cl", [0.8, 0.9, 0.95])
def test_without_background_every_quantile_is_the_empty_limit(tables, cl):
    e = upperlim.expected_limits(upperlim.BackgroundModel(0.0), toys=200, seed=1, cl=cl, tables=tables)
    np.testing.assert_array_equal(e.quantiles, np.full(5, math.log(1.0 / (1.0 - cl))))
    np.testing.assert_array_equal(e.errors, np.zeros(5))
    assert e.failed_toys == 0 and e.toys == 200


def test_quantiles_are_numpys_order_statistics_with_binomial_intervals(tables):
    e = upperlim.expected_limits(upperlim.BackgroundModel(4.0, UNIFORM), toys=400, seed=7, tables=tables)
    np.testing.assert_array_equal(e.probabilities, [0.025, 0.16, 0.5, 0.84, 0.975])
    np.testing.assert_array_equal(e.quantiles, np.quantile(e.limits, e.probabilities, method="inverted_cdf"))
    assert e.median == e.quantiles[2]
    # The interval ends are order statistics too, around the estimate.
    s = np.sort(e.limits)
    assert np.all(np.isin(e.lower, s)) and np.all(np.isin(e.upper, s))
    assert np.all(e.lower <= e.quantiles) and np.all(e.quantiles <= e.upper)
    np.testing.assert_array_equal(e.errors, (e.upper - e.lower) / 2)
    assert np.all(np.diff(e.quantiles) >= 0)


def test_same_seed_same_toys_whatever_the_threads(tables):
    b = upperlim.BackgroundModel(6.0, upperlim.Histogram([0.0, 0.5, 1.0], [1.0, 3.0]))
    ref = upperlim.expected_limits(b, toys=300, seed=11, tables=tables, threads=1)
    for threads in (2, 8):
        e = upperlim.expected_limits(b, toys=300, seed=11, tables=tables, threads=threads)
        np.testing.assert_array_equal(bits(e.limits), bits(ref.limits))
    other = upperlim.expected_limits(b, toys=300, seed=12, tables=tables, threads=2)
    assert not np.array_equal(other.limits, ref.limits)
    # The first toys of a longer run are the toys of a shorter one.
    longer = upperlim.expected_limits(b, toys=450, seed=11, tables=tables, threads=3)
    np.testing.assert_array_equal(bits(longer.limits[:300]), bits(ref.limits))


def test_background_given_as_callable_tabulated_cdf_or_histogram_gives_the_same_toys(tables):
    # One shape three ways: density 1/4 on [0, 0.5] ... as contents 1 and 3.
    def cdf(x):
        x = np.asarray(x, dtype=float)
        return np.where(x <= 0.5, x / 2, 0.25 + 1.5 * (x - 0.5))

    models = [upperlim.BackgroundModel(5.0, upperlim.Histogram([0.0, 0.5, 1.0], [1.0, 3.0])),
              upperlim.BackgroundModel(5.0, upperlim.TabulatedCdf([0.0, 0.5, 1.0], [0.0, 0.25, 1.0])),
              upperlim.BackgroundModel(5.0, cdf, range=(0.0, 1.0))]
    res = [upperlim.expected_limits(m, toys=150, seed=3, tables=tables).limits for m in models]
    np.testing.assert_array_equal(res[0], res[1])
    np.testing.assert_allclose(res[2], res[0], rtol=1e-9)


def test_curve_bands_come_from_the_same_toys_as_single_expected_limits(tables):
    b = upperlim.BackgroundModel(3.0, lambda e: np.asarray(e) / 15.0, range=RANGE)
    hyps = hypotheses()
    c = upperlim.exclusion_curve(ENERGIES, hyps, tables=tables, background_model=b, toys=120, seed=5, keep_toys=True,
                                 threads=4)
    assert c.expected.quantiles.shape == (len(TAUS), 5) and c.expected.limits.shape == (len(TAUS), 120)
    for i, h in enumerate(hyps):
        e = upperlim.expected_limits(b, toys=120, seed=5, signal=h, tables=tables, threads=2)
        np.testing.assert_array_equal(bits(c.expected.limits[i]), bits(e.limits))
        np.testing.assert_array_equal(c.expected.quantiles[i], e.quantiles)
        np.testing.assert_array_equal(c.expected.scaled_quantiles[i], e.quantiles / h["events_per_unit"])
    nokeep = upperlim.exclusion_curve(ENERGIES, hyps, tables=tables, background_model=b, toys=120, seed=5)
    assert nokeep.expected.limits is None
    np.testing.assert_array_equal(nokeep.expected.quantiles, c.expected.quantiles)


def test_a_toy_value_outside_a_hypothesis_range_is_reported(tables):
    b = upperlim.BackgroundModel(20.0, upperlim.Sample([1.0, 14.0]))
    with pytest.raises(ValueError, match=r"^narrow: background value \d+ of toy \d+ = 14 lies outside the range 0 to 10"):
        upperlim.exclusion_curve([1.0], [dict(name="narrow", cdf=lambda e: np.asarray(e) / 10, range=(0, 10))],
                                 tables=tables, background_model=b, toys=5)


def test_two_python_threads_computing_curves_at_once_get_the_serial_results(tables):
    import threading
    b = upperlim.BackgroundModel(3.0, range=(0.0, 15.0))
    ref = upperlim.exclusion_curve(ENERGIES, hypotheses(), tables=tables, background_model=b, toys=80, seed=4,
                                 threads=1)
    out = [None, None]

    def run(k):
        out[k] = upperlim.exclusion_curve(ENERGIES, hypotheses(), tables=tables, background_model=b, toys=80, seed=4,
                                          threads=3)

    ts = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    for c in out:
        np.testing.assert_array_equal(bits(c.limit), bits(ref.limit))
        np.testing.assert_array_equal(c.expected.quantiles, ref.expected.quantiles)


# ---------------------------------------------------------------------------
# The option program's spectra file gives the numbers of exclusion_curve.

SPECTRUM_POINTS = np.linspace(0.0, 15.0, 16)


def spectra_hypotheses():
    """Two spectra and one tabulated CDF over 0..15, each with its parameter and scale."""
    return [dict(name="fall", parameter=1.0, events_per_unit=20.0,
                 spectrum=(SPECTRUM_POINTS, np.exp(-SPECTRUM_POINTS / 3.0))),
            dict(name="rise", parameter=2.0, events_per_unit=7.5, spectrum=([0.0, 15.0], [0.5, 2.0])),
            dict(name="knee", parameter=4.0, events_per_unit=11.0, cdf=([0.0, 2.0, 9.0, 15.0], [0.0, 0.5, 0.875, 1.0]))]


def spectra_file(hyps):
    text = "# name parameter scale kind, then X VALUE\n"
    for h in hyps:
        kind = "spectrum" if "spectrum" in h else "cdf"
        x, y = h[kind]
        text += f"hypothesis {h['name']} {h['parameter']!r} {h['events_per_unit']!r} {kind}\n"
        text += "".join(f"{float(a)!r} {float(b)!r}\n" for a, b in zip(x, y))
    return text


@pytest.mark.parametrize("threads", [1, 3])
def test_option_program_spectra_give_the_numbers_of_exclusion_curve(tables, tmp_path, threads):
    cli = os.environ.get("UPPERLIM_CLI")
    if not cli:
        pytest.skip("UPPERLIM_CLI is not set")
    hyps = spectra_hypotheses()
    (tmp_path / "spectra.txt").write_text(spectra_file(hyps))
    (tmp_path / "observed.txt").write_text("".join(f"{v!r}\n" for v in ENERGIES))
    bg_points, bg_density = [0.0, 6.0, 15.0], [2.0, 1.0, 1.0]
    (tmp_path / "bg.txt").write_text("".join(f"{a!r} {b!r}\n" for a, b in zip(bg_points, bg_density)))
    run = subprocess.run([cli, "--tables", str(tables), "--cl", "0.95", "--fmin", "0.01", "--spectra", "spectra.txt",
                          "--observed", "observed.txt", "--toys", "120", "--background-model", "4", "--background-model-shape",
                          "bg.txt", "--background-model-format", "spectrum", "--seed", "31", "--threads", str(threads)],
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = [json.loads(l) for l in run.stdout.splitlines()]
    bg = upperlim.BackgroundModel(4.0, upperlim.Spectrum(bg_points, bg_density))
    c = upperlim.exclusion_curve(ENERGIES, hyps, tables=tables, cl=0.95, fmin=0.01, background_model=bg, toys=120,
                                 seed=31,
                                 threads=2)
    assert [d["hypothesis"] for d in lines] == c.names
    for i, d in enumerate(lines):
        assert bits(d["limit"]) == bits(c.limit[i]) and bits(d["scaled_limit"]) == bits(c.scaled_limit[i])
        assert d["status"] == c.status[i] and d["endpoints"] == list(c.endpoints[i])
        assert d["events_per_unit"] == c.events_per_unit[i] and d["parameter"] == c.parameter[i]
        e = d["expected"]
        np.testing.assert_array_equal(bits(e["quantiles"]), bits(c.expected.quantiles[i]))
        np.testing.assert_array_equal(bits(e["errors"]), bits(c.expected.errors[i]))
        np.testing.assert_array_equal(bits(e["scaled_quantiles"]), bits(c.expected.scaled_quantiles[i]))
        assert e["failed_toys"] == c.expected.failed_toys[i] and e["toys"] == 120


# ---------------------------------------------------------------------------
# ifmin and fmin: one check for every routine.

def _upper_limit(tables, **kw):
    return upperlim.upper_limit([0.2, 0.5], tables=tables, **kw)


def _upper_limits(tables, **kw):
    return upperlim.upper_limits([[0.2, 0.5]], tables=tables, **kw)


def _exclusion_curve(tables, **kw):
    return upperlim.exclusion_curve([1.0], [dict(cdf=([0.0, 2.0], [0.0, 1.0]))], tables=tables, **kw)


def _expected_limits(tables, **kw):
    return upperlim.expected_limits(upperlim.BackgroundModel(0.0), toys=2, tables=tables, **kw)


ROUTINES = [_upper_limit, _upper_limits, _exclusion_curve, _expected_limits]

BAD_IFMIN = [
    ("ifmin_zero", dict(ifmin=0), ValueError, r"^ifmin: Ifmin 0 lies outside the accepted range 1 to 7$"),
    ("ifmin_eight", dict(ifmin=8), ValueError, r"^ifmin: Ifmin 8 lies outside the accepted range 1 to 7$"),
    ("ifmin_huge", dict(ifmin=-2**70), ValueError,
     r"^ifmin: Ifmin -1180591620717411303424 lies outside the accepted range 1 to 7$"),
    ("ifmin_numpy_out_of_range", dict(ifmin=np.int64(9)), ValueError,
     r"^ifmin: Ifmin 9 lies outside the accepted range 1 to 7$"),
    ("ifmin_real", dict(ifmin=2.0), TypeError, r"^ifmin: an integer from 1 to 7 is expected$"),
    ("ifmin_bool", dict(ifmin=True), TypeError, r"^ifmin: an integer from 1 to 7 is expected$"),
    ("ifmin_text", dict(ifmin="2"), TypeError, r"^ifmin: an integer from 1 to 7 is expected$"),
    ("fmin_other", dict(fmin=0.3), ValueError,
     r"^fmin: the minimum interval fraction 0\.3 is not one of the accepted values 0, 0\.01, 0\.02, 0\.05, 0\.1, "
     r"0\.2, 0\.5$"),
    ("fmin_nan", dict(fmin=float("nan")), ValueError, r"^fmin: the minimum interval fraction nan is not one of"),
    ("fmin_text", dict(fmin="0.1"), TypeError,
     r"^fmin: a number is expected \(one of 0, 0\.01, 0\.02, 0\.05, 0\.1, 0\.2, 0\.5\)$"),
    ("fmin_bool", dict(fmin=False), TypeError, r"^fmin: a number is expected"),
    ("both", dict(ifmin=2, fmin=0.01), ValueError, r"^give either ifmin or fmin, not both$"),
    # Checked before the confidence level (the first keyword looked at).
    ("ifmin_before_cl", dict(ifmin=0, cl=0.5), ValueError, r"^ifmin: Ifmin 0 lies outside"),
]


@pytest.mark.parametrize("routine", ROUTINES, ids=[r.__name__[1:] for r in ROUTINES])
@pytest.mark.parametrize("case,kwargs,error,message", BAD_IFMIN, ids=[b[0] for b in BAD_IFMIN])
def test_every_routine_checks_ifmin_and_fmin_alike(tables, routine, case, kwargs, error, message):
    with pytest.raises(error, match=message):
        routine(tables, **kwargs)


def _ifmin_or_limits(r):
    """The Ifmin a result records, or (expected limits, which record none) the toys' limits."""
    r = r[0] if isinstance(r, list) else r
    return r.ifmin if hasattr(r, "ifmin") else tuple(r.limits)


@pytest.mark.parametrize("routine", ROUTINES, ids=[r.__name__[1:] for r in ROUTINES])
def test_every_routine_takes_ifmin_as_any_integer_and_fmin_as_its_value(tables, routine):
    ref = _ifmin_or_limits(routine(tables, ifmin=5))
    if routine is not _expected_limits:
        assert ref == 5
    for kw in (dict(ifmin=np.int32(5)), dict(fmin=0.1), dict(fmin=np.float32(0.1))):
        assert _ifmin_or_limits(routine(tables, **kw)) == ref, kw


# ---------------------------------------------------------------------------
# A known background subtracted in curves and toys, as in a single limit.

def test_a_curve_subtracts_a_known_background_as_a_single_limit_does(tables):
    known_cdf = exp_cdf(3.0)
    hyps = hypotheses()
    by_cdf = upperlim.exclusion_curve(ENERGIES, hyps, tables=tables, known_background=1.5,
                                      known_background_fractions=known_cdf)
    by_values = upperlim.exclusion_curve(ENERGIES, hyps, tables=tables, known_background=1.5,
                                         known_background_fractions=known_cdf(ENERGIES))
    order = np.argsort(ENERGIES)
    for i, t in enumerate(TAUS):
        r = upperlim.upper_limit(exp_cdf(t)(ENERGIES)[order], known_background=1.5,
                                 known_background_fractions=known_cdf(ENERGIES)[order], tables=tables)
        assert by_cdf[i] == r and by_values[i] == r
        assert bits(by_cdf.limit[i]) == bits(r.limit) and r.known_background == 1.5
    assert by_cdf.known_background == 1.5
    assert not np.array_equal(by_cdf.limit, upperlim.exclusion_curve(ENERGIES, hyps, tables=tables).limit)
    with pytest.raises(ValueError, match=r"^known_background: a known background of 1\.5 expected events needs"):
        upperlim.exclusion_curve(ENERGIES, hyps, tables=tables, known_background=1.5)
    with pytest.raises(ValueError, match=r"^known_background_fractions: toys with a known background need its CDF"):
        upperlim.exclusion_curve(ENERGIES, hyps, tables=tables, known_background=1.5,
                                 known_background_fractions=known_cdf(ENERGIES), toys=5,
                                 background_model=upperlim.BackgroundModel(2.0, range=RANGE))


def test_toys_subtract_a_known_background_alike_in_curves_and_expected_limits(tables):
    known_cdf = lambda x: np.sqrt(np.asarray(x, dtype=float))  # on the fraction axis 0..1
    e = upperlim.expected_limits(upperlim.BackgroundModel(4.0), toys=40, seed=8, known_background=1.0,
                                 known_background_fractions=known_cdf, tables=tables)
    plain = upperlim.expected_limits(upperlim.BackgroundModel(4.0), toys=40, seed=8, tables=tables)
    # The same toys through a curve whose only hypothesis is the identity on the fraction axis.
    identity = [dict(cdf=([0.0, 1.0], [0.0, 1.0]))]
    model = upperlim.BackgroundModel(4.0, range=(0.0, 1.0))
    curve = upperlim.exclusion_curve([0.5], identity, tables=tables, toys=40, seed=8, keep_toys=True,
                                     background_model=model)
    np.testing.assert_array_equal(bits(curve.expected.limits[0]), bits(plain.limits))
    known = upperlim.exclusion_curve([0.5], identity, tables=tables, toys=40, seed=8, keep_toys=True,
                                     background_model=model, known_background=1.0,
                                     known_background_fractions=known_cdf)
    np.testing.assert_array_equal(bits(known.expected.limits[0]), bits(e.limits))
    assert not np.array_equal(e.limits, plain.limits)
