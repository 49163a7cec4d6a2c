"""The matplotlib pictures: what is drawn is the curve's numbers, on the Axes given, with axes that fit the
data, and saved in the format the file name asks for."""
import math

import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib", reason="matplotlib (Debian's python3-matplotlib) is not installed")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.collections import PolyCollection  # noqa: E402

import upperlim  # noqa: E402

ENERGIES = np.array([3.1, 0.4, 7.9, 1.6, 2.2, 12.5, 0.9])
RANGE = (0.0, 15.0)
TAUS = [1.0, 2.0, 4.0, 8.0, 16.0, 30.0]


def exp_cdf(tau):
    norm = 1.0 - math.exp(-RANGE[1] / tau)
    return lambda e: (1.0 - np.exp(-np.asarray(e, dtype=float) / tau)) / norm


def hypotheses(taus=TAUS):
    return [dict(name=f"tau {t}", cdf=exp_cdf(t), range=RANGE, parameter=t, events_per_unit=50.0 * t) for t in taus]


@pytest.fixture(scope="module")
def curve(tables):
    b = upperlim.BackgroundModel(3.0, lambda e: np.asarray(e) / 15.0, range=RANGE)
    return upperlim.exclusion_curve(ENERGIES, hypotheses(), tables=tables, background_model=b, toys=60, seed=2)


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


def band_bounds(poly):
    """The lower and upper edge of a fill_between band as (x, y) arrays."""
    v = poly.get_paths()[0].vertices
    return v


def test_curve_with_bands_draws_the_curves_numbers(curve):
    ax = upperlim.plot_limit_curve(curve, x_label="slope", x_unit="keV", y_unit="pb")
    q = curve.expected.scaled_quantiles
    lines = {l.get_label(): l for l in ax.get_lines()}
    np.testing.assert_array_equal(lines["Observed limit (90 % CL)"].get_ydata(), curve.scaled_limit)
    np.testing.assert_array_equal(lines["Observed limit (90 % CL)"].get_xdata(), TAUS)
    median = lines["Expected median"]
    assert median.get_linestyle() == "--"
    np.testing.assert_array_equal(median.get_ydata(), q[:, 2])
    bands = [c for c in ax.collections if isinstance(c, PolyCollection)]
    assert [b.get_label() for b in bands] == ["Expected, 95 % of toys", "Expected, 68 % of toys"]
    for band, (lo, hi) in zip(bands, [(0, 4), (1, 3)]):
        v = band_bounds(band)
        # Every quantile of the band's edges is a vertex of its polygon.
        for k in range(len(TAUS)):
            for col in (lo, hi):
                assert np.any(np.isclose(v[:, 0], TAUS[k]) & np.isclose(v[:, 1], q[k, col], rtol=1e-12)), (k, col)
    assert ax.get_xlabel() == "slope [keV]" and ax.get_ylabel() == "90 % CL upper limit [pb]"
    # Parameters 1 to 30: a logarithmic axis from exactly the first to the last.
    assert ax.get_xscale() == "log" and ax.get_xlim() == (1.0, 30.0)
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert set(legend) == {"Observed limit (90 % CL)", "Expected median", "Expected, 95 % of toys",
                           "Expected, 68 % of toys"}


def test_drawn_on_the_axes_given_among_other_content(curve, tmp_path):
    fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4))
    right.plot([0, 1], [1, 0], label="something else")
    ax = upperlim.plot_limit_curve(curve, left, scaled=False, save=tmp_path / "both.pdf")
    assert ax is left and len(fig.axes) == 2 and right.get_lines()[0].get_label() == "something else"
    assert left.get_ylabel() == "upper limit on the expected signal events"
    np.testing.assert_array_equal(left.get_lines()[-1].get_ydata(), curve.limit)
    assert (tmp_path / "both.pdf").read_bytes()[:5] == b"%PDF-"


MAGIC = {"png": b"\x89PNG", "pdf": b"%PDF-", "svg": b"<?xml", "eps": b"%!PS-"}


@pytest.mark.parametrize("ext", sorted(MAGIC))
def test_the_extension_chooses_the_format(curve, tmp_path, ext):
    path = tmp_path / f"curve.{ext.upper() if ext == 'pdf' else ext}"
    upperlim.plot_limit_curve(curve, save=path)
    assert path.read_bytes()[:len(MAGIC[ext])] == MAGIC[ext]


def test_a_name_matplotlib_cannot_write_is_refused_before_anything_is_drawn(curve, tmp_path):
    fig, ax = plt.subplots()
    for name, why in [("curve.xyz", r"its extension \.xyz is no format matplotlib writes"),
                      ("curve", "it has no extension naming a format")]:
        with pytest.raises(ValueError, match=r"^save: cannot write '.*" + name + "': " + why + r" \(one of .*pdf"):
            upperlim.plot_limit_curve(curve, ax, save=tmp_path / name)
    assert list(tmp_path.iterdir()) == [] and not ax.get_lines() and not ax.collections


def test_arrays_alone_linear_axes_and_unsorted_parameters():
    ax = upperlim.plot_limit_curve(parameter=[3, 1, 2], observed=[2.8, 3.0, 2.5], x_label="mass", x_unit="GeV")
    line = ax.get_lines()[0]
    np.testing.assert_array_equal(line.get_xdata(), [1, 2, 3])
    np.testing.assert_array_equal(line.get_ydata(), [3.0, 2.5, 2.8])
    assert ax.get_xscale() == "linear" and ax.get_yscale() == "linear" and ax.get_xlim() == (1.0, 3.0)
    assert not ax.collections and ax.get_xlabel() == "mass [GeV]"
    with pytest.raises(ValueError, match=r"^expected: an array of shape \(H, 5\)"):
        upperlim.plot_limit_curve(parameter=[1, 2], expected=[[1, 2, 3], [1, 2, 3]])
    with pytest.raises(ValueError, match=r"^observed: 2 values for 3 parameters"):
        upperlim.plot_limit_curve(parameter=[1, 2, 3], observed=[1, 2])
    with pytest.raises(ValueError, match=r"^parameter\[1\]: every hypothesis needs a finite parameter"):
        upperlim.plot_limit_curve(parameter=[1, float("nan")], observed=[1, 2])


def test_a_curve_without_parameters_is_drawn_by_hypothesis(tables):
    c = upperlim.exclusion_curve(ENERGIES, [dict(name=h["name"], cdf=h["cdf"], range=RANGE) for h in hypotheses()[:3]],
                                 tables=tables)
    ax = upperlim.plot_limit_curve(c)
    assert [t.get_text() for t in ax.get_xticklabels()] == ["tau 1.0", "tau 2.0", "tau 4.0"]
    assert ax.get_xlabel() == "hypothesis" and ax.get_xscale() == "linear"


def test_single_limit_picture_crosses_at_the_limit(tables, tmp_path):
    fractions = np.sort(exp_cdf(4.0)(ENERGIES))
    r = upperlim.upper_limit(fractions, tables=tables)
    ax = upperlim.plot_limit(r, fractions, tables=tables, save=tmp_path / "limit.png")
    assert (tmp_path / "limit.png").read_bytes()[:4] == b"\x89PNG"
    lines = {l.get_label(): l for l in ax.get_lines()}
    mu = lines["CMax(\u03bc) of the events"].get_xdata()
    gap = lines["CMax(\u03bc) of the events"].get_ydata() - lines["critical value of CMax"].get_ydata()
    # CMax reaches its critical value between the grid points that bracket the limit.
    k = np.searchsorted(mu, r.limit)
    assert 0 < k < mu.size and gap[k - 1] < 0 <= gap[k], (r.limit, mu[k - 1:k + 1], gap[k - 1:k + 1])
    assert ax.get_xlim()[0] <= r.limit <= ax.get_xlim()[1]
    marks = [l for l in ax.get_lines() if l.get_xdata()[0] == l.get_xdata()[-1] == r.limit]
    assert marks, "no line marks the limit"
    # The events panel above, with the interval that set the limit.
    top = [a for a in ax.figure.axes if a is not ax]
    assert len(top) == 1 and top[0].get_xlim() == (0.0, 1.0)
    assert any("interval that set the limit" in t.get_text() for t in top[0].get_legend().get_texts())


def test_single_limit_picture_refuses_other_events(tables):
    fractions = [0.1, 0.35, 0.36, 0.9]
    r = upperlim.upper_limit(fractions, tables=tables)
    with pytest.raises(ValueError, match=r"^fractions: 3 events, but the result is of 4"):
        upperlim.plot_limit(r, fractions[:3], tables=tables)
    with pytest.raises(ValueError, match=r"^result: its limit .* is not the limit of these fractions"):
        upperlim.plot_limit(r, [0.1, 0.2, 0.3, 0.4], tables=tables)
    fig, ax = plt.subplots()
    assert upperlim.plot_limit(r, fractions, ax, tables=tables) is ax and len(fig.axes) == 1


def test_single_limit_picture_with_a_known_background(tables):
    # mu counts the known background too: the curve crosses at limit + background, where the line is drawn.
    fractions = [0.05, 0.2, 0.22, 0.5, 0.52, 0.55, 0.9]
    fb = np.linspace(0.1, 0.95, 7)
    r = upperlim.upper_limit(fractions, known_background=2.0, known_background_fractions=fb, tables=tables)
    ax = upperlim.plot_limit(r, fractions, known_background_fractions=fb, tables=tables)
    assert ax.get_xlabel() == "\u03bc: expected events, signal plus known background"
    at = r.limit + 2.0
    assert any(l.get_xdata()[0] == l.get_xdata()[-1] == at for l in ax.get_lines())
    lines = {l.get_label(): l for l in ax.get_lines()}
    mu = lines["CMax(\u03bc) of the events"].get_xdata()
    gap = lines["CMax(\u03bc) of the events"].get_ydata() - lines["critical value of CMax"].get_ydata()
    k = np.searchsorted(mu, at)
    assert 0 < k < mu.size and gap[k - 1] < 0 <= gap[k]
    with pytest.raises(ValueError, match=r"^known_background_fractions: the result subtracts a known background"):
        upperlim.plot_limit(r, fractions, tables=tables)
