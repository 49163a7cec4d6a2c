"""Pictures of limits with matplotlib.

``plot_limit_curve`` draws an exclusion curve (the observed limit against the
hypotheses' parameter, with the expected median and its 68 % and 95 % bands);
``plot_limit`` draws how one limit comes about (CMax(mu) against its critical
value, the limit where they cross) and ``plot_events`` the events with the
interval that set it. Each draws on the Axes it is given, or on a new figure,
and returns the Axes; ``save=`` writes the figure in the format its file name's
extension names (any format matplotlib writes: png, pdf, svg, eps, ...).

matplotlib is needed only here (``pip install upperlim[plot]``, or Debian's
python3-matplotlib).
"""
from __future__ import annotations

import math
import os
from typing import Any, Optional, Sequence, Union

import numpy as np

PathLike = Union[str, "os.PathLike[str]"]

__all__ = ["plot_limit_curve", "plot_limit", "plot_events"]

# Colours of the usual exclusion plot: the 95 % band yellow, the 68 % band
# green, the expected median dashed and the observed limit solid, in black.
BAND_95 = "#ffdd33"
BAND_68 = "#33cc55"
# A span of values this large or more is drawn on a logarithmic axis.
LOG_SPAN = 20.0
# Above this many events the event ticks would merge; a histogram is drawn instead.
MAX_TICKS = 2000


def _pyplot() -> Any:
    try:
        import matplotlib.pyplot as plt
    except ImportError as e:  # pragma: no cover - depends on the installation
        raise ImportError("upperlim's pictures need matplotlib: pip install 'upperlim[plot]' "
                          "(or Debian's python3-matplotlib)") from e
    return plt


def _new_axes(figsize: Sequence[float]) -> Any:
    fig, ax = _pyplot().subplots(figsize=tuple(figsize), layout="constrained")
    return ax


def _label(text: str, unit: str) -> str:
    return f"{text} [{unit}]" if unit else text


def _format_of(save: Optional[PathLike]) -> Optional[str]:
    """The format a file name's extension names; checked before anything is drawn."""
    if save is None:
        return None
    _pyplot()
    from matplotlib.backend_bases import FigureCanvasBase

    path = os.fspath(save)
    ext = os.path.splitext(path)[1].lstrip(".").lower()
    formats = FigureCanvasBase.get_supported_filetypes()
    if not ext or ext not in formats:
        what = f"its extension .{ext} is no format matplotlib writes" if ext else "it has no extension naming a format"
        raise ValueError(f"save: cannot write {path!r}: {what} (one of {', '.join(sorted(formats))})")
    return ext


def _save(fig: Any, save: Optional[PathLike]) -> None:
    """Writes the figure in the format named by the file name's extension."""
    fmt = _format_of(save)
    if fmt is not None:
        fig.savefig(os.fspath(save), format=fmt)  # type: ignore[arg-type]


def _plain_log_ticks(axis: Any, values: np.ndarray) -> None:
    """Numbers, not powers of ten, on a logarithmic axis spanning less than
    four decades: ticks at 1, 2 and 5 times the powers of ten."""
    from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter

    v = values[np.isfinite(values) & (values > 0)]
    if v.size == 0 or v.max() > 1e4 * v.min():
        return
    axis.set_major_locator(LogLocator(base=10.0, subs=(1.0, 2.0, 5.0)))
    axis.set_major_formatter(FuncFormatter(lambda x, _pos: f"{x:g}"))
    axis.set_minor_locator(LogLocator(base=10.0, subs=(3.0, 4.0, 6.0, 7.0, 8.0, 9.0)))
    axis.set_minor_formatter(NullFormatter())


def _in_axes(ax: Any, x: np.ndarray, y: np.ndarray) -> np.ndarray:
    """Data points as axes fractions, (N, 2)."""
    xy = np.column_stack([np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64)])
    return (ax.transData + ax.transAxes.inverted()).transform(xy)


def _place_legend(ax: Any, curves: Sequence[np.ndarray], areas: Sequence[Any] = (), **kwargs: Any) -> Any:
    """A legend in the first corner of the Axes (upper right, upper left,
    lower left, lower right) where it covers no curve (each an (N, 2) array of
    data points, straight between them) and no area (matplotlib paths in data
    coordinates); when every corner is taken, the top of the y axis is raised
    until the data leave room for it at the upper right."""
    fig = ax.figure
    ax.get_xlim(), ax.get_ylim()  # settles the pending autoscaling: the data transform below is final
    legend = ax.legend(loc="upper right", **kwargs)
    try:
        renderer = fig.canvas.get_renderer()
    except AttributeError:  # a canvas that cannot measure: leave it there
        return legend
    box = legend.get_window_extent(renderer).transformed(ax.transAxes.inverted())
    w, h = box.width + 0.02, box.height + 0.02
    to_axes = ax.transData + ax.transAxes.inverted()
    # Points along every curve, dense enough that no segment crosses a box unseen.
    samples = []
    # The outlines of the areas count as curves (an area reaching into a box
    # crosses it with its outline, unless it holds the box whole: probed below).
    outlines = [a.vertices for a in areas if len(a.vertices)]
    for c in list(curves) + outlines:
        c = np.asarray(c, dtype=np.float64)
        c = c[np.all(np.isfinite(c), axis=1)]
        if len(c) == 0:
            continue
        p = to_axes.transform(c)
        if len(p) == 1:
            samples.append(p)
            continue
        t = np.linspace(0.0, 1.0, 64)[:, None, None]
        samples.append((p[:-1] + t * (p[1:] - p[:-1])).reshape(-1, 2))
    points = np.concatenate(samples) if samples else np.zeros((0, 2))
    shapes = [a.transformed(to_axes) for a in areas]
    grid = np.stack(np.meshgrid(np.linspace(0, 1, 12), np.linspace(0, 1, 12)), axis=-1).reshape(-1, 2)

    def free(x0: float, y0: float) -> bool:
        inside = ((points[:, 0] >= x0) & (points[:, 0] <= x0 + w) & (points[:, 1] >= y0) & (points[:, 1] <= y0 + h))
        if inside.any():
            return False
        probe = grid * [w, h] + [x0, y0]
        return not any(s.contains_points(probe).any() for s in shapes)

    corners = {"upper right": (1 - w, 1 - h), "upper left": (0.0, 1 - h), "lower left": (0.0, 0.0),
               "lower right": (1 - w, 0.0)}
    for loc, (x0, y0) in corners.items():
        if free(x0, y0):
            legend.remove()
            return ax.legend(loc=loc, **kwargs)
    # Raise the top: the data's highest point (in axes fractions) goes below the legend.
    tops = [float(points[:, 1].max())] if len(points) else []
    tops += [float(s.vertices[:, 1].max()) for s in shapes if len(s.vertices)]
    top = min(max(tops, default=0.0), 1.0)
    room = 1.0 - h - 0.02
    lo, hi = ax.get_ylim()
    if ax.get_yscale() == "log":
        a, b = math.log10(lo), math.log10(hi)
        d = a + top * (b - a)
        ax.set_ylim(lo, 10 ** (a + (d - a) / room))
    else:
        d = lo + top * (hi - lo)
        ax.set_ylim(lo, lo + (d - lo) / room)
    legend.remove()
    return ax.legend(loc="upper right", **kwargs)


def _wants_log(values: np.ndarray, given: Optional[bool]) -> bool:
    if given is not None:
        return bool(given)
    v = values[np.isfinite(values)]
    return v.size > 0 and bool(np.all(v > 0)) and v.max() >= LOG_SPAN * v.min()


def _column(expected: Any, k: int) -> np.ndarray:
    a = np.asarray(expected, dtype=np.float64)
    if a.ndim != 2 or a.shape[1] != 5:
        raise ValueError("expected: an array of shape (H, 5) is expected (quantiles at 0.025, 0.16, 0.5, 0.84, 0.975)")
    return a[:, k]


def plot_limit_curve(
    curve: Any = None,
    ax: Any = None,
    *,
    parameter: Optional[Any] = None,
    observed: Optional[Any] = None,
    expected: Optional[Any] = None,
    scaled: bool = True,
    x_label: str = "parameter",
    x_unit: str = "",
    y_label: Optional[str] = None,
    y_unit: str = "",
    title: Optional[str] = None,
    log_x: Optional[bool] = None,
    log_y: Optional[bool] = None,
    save: Optional[PathLike] = None,
) -> Any:
    """Draws an exclusion curve: the observed limit against the hypotheses'
    parameter, with the expected median (dashed) and its 68 % and 95 % bands
    when the curve has expected limits.

    Args:
        curve: an ExclusionCurve (its parameter, limits and expected limits);
            or give ``parameter=``, ``observed=`` and ``expected=`` instead.
        ax: the matplotlib Axes to draw on (default: a new figure's).
        parameter: the x values (default: the curve's; the hypotheses'
            numbers when the curve has no parameters).
        observed: the observed limits (default: the curve's).
        expected: quantiles at 0.025, 0.16, 0.5, 0.84, 0.975, shape (H, 5)
            (default: the curve's expected limits, if any).
        scaled: draw ``scaled_limit`` (the limit divided by the events per
            unit of the quantity limited); False: the expected signal events.
        x_label, x_unit, y_label, y_unit, title: texts; units go in brackets.
        log_x, log_y: logarithmic axes (default: when the values span a
            factor 20 or more).
        save: also write the figure to this file, in the format its extension
            names (png, pdf, svg, ...).

    Returns:
        The Axes drawn on. The x axis spans the parameters exactly.
    """
    _format_of(save)
    cl_text = None
    names = None
    if curve is not None:
        if parameter is None:
            parameter = curve.parameter
        if observed is None:
            observed = curve.scaled_limit if scaled else curve.limit
        if expected is None and getattr(curve, "expected", None) is not None:
            e = curve.expected
            expected = e.scaled_quantiles if scaled else e.quantiles
        cl_text = f"{100.0 * curve.cl:g} %"
        names = list(curve.names)
    if parameter is None:
        raise ValueError("parameter: the hypotheses' parameters are needed (or an ExclusionCurve)")
    x = np.asarray(parameter, dtype=np.float64).ravel()
    if x.size == 0:
        raise ValueError("parameter: no hypotheses to draw")
    by_number = bool(np.all(np.isnan(x)))
    if by_number:  # a curve whose hypotheses carry no parameter: by their order
        x = np.arange(x.size, dtype=np.float64)
    elif not np.all(np.isfinite(x)):
        raise ValueError(f"parameter[{int(np.flatnonzero(~np.isfinite(x))[0])}]: every hypothesis needs a finite "
                         "parameter (or none has one)")
    order = np.argsort(x, kind="stable")
    x = x[order]

    def arranged(values: Any, what: str) -> np.ndarray:
        a = np.asarray(values, dtype=np.float64)
        if a.shape[0] != order.size:
            raise ValueError(f"{what}: {a.shape[0]} values for {order.size} parameters")
        return a[order]

    if ax is None:
        ax = _new_axes((8.0, 5.6))
    shown = [x]
    bands = []
    lines = []
    if expected is not None:
        q = arranged(expected, "expected")
        q = np.stack([_column(q, k) for k in range(5)], axis=1)
        bands.append(ax.fill_between(x, q[:, 0], q[:, 4], color=BAND_95, linewidth=0, label="Expected, 95 % of toys"))
        bands.append(ax.fill_between(x, q[:, 1], q[:, 3], color=BAND_68, linewidth=0, label="Expected, 68 % of toys"))
        ax.plot(x, q[:, 2], color="black", linestyle="--", linewidth=1.5, label="Expected median")
        lines.append(q[:, 2])
        shown.append(np.ravel(q))
    if observed is not None:
        y = arranged(observed, "observed")
        label = "Observed limit" if cl_text is None else f"Observed limit ({cl_text} CL)"
        ax.plot(x, y, color="black", linestyle="-", linewidth=2.0, marker="o", markersize=3.5, label=label)
        if curve is not None and not bool(np.all(curve.valid)):
            bad = ~np.asarray(curve.valid, dtype=bool)[order]
            ax.plot(x[bad], y[bad], linestyle="none", marker="x", markersize=9, color="#c0392b",
                    markeredgewidth=2, label="search failed")
        shown.append(y)
        lines.append(y)
    if len(shown) == 1:
        raise ValueError("observed, expected: nothing to draw (give a curve, observed= or expected=)")

    ys = np.concatenate([np.ravel(s) for s in shown[1:]])
    if _wants_log(x, None if by_number else log_x):
        ax.set_xscale("log")
        _plain_log_ticks(ax.xaxis, x)
    if _wants_log(ys, log_y):
        ax.set_yscale("log")
        _plain_log_ticks(ax.yaxis, ys)
    if x.size > 1:
        ax.set_xlim(x[0], x[-1])
    if by_number and names is not None:
        ax.set_xticks(x)
        ax.set_xticklabels([names[i] for i in order], rotation=30, ha="right")
        x_label = "hypothesis" if x_label == "parameter" else x_label
    ax.set_xlabel(_label(x_label, x_unit))
    if y_label is None:
        if scaled or curve is None:
            y_label = "upper limit" if cl_text is None else f"{cl_text} CL upper limit"
        else:
            y_label = "upper limit on the expected signal events"
    ax.set_ylabel(_label(y_label, y_unit))
    if title is not None:
        ax.set_title(title)
    ax.grid(True, which="major", color="#dddddd", linewidth=0.8)
    ax.set_axisbelow(True)
    curves = [np.column_stack([x, y]) for y in lines]
    areas = [c.get_paths()[0] for c in bands if c.get_paths()]
    _place_legend(ax, curves, areas, frameon=True, framealpha=0.9)
    _save(ax.figure, save)
    return ax


def _known_background(result: Any) -> float:
    """The expected number of known background events of a result (0: none)."""
    v = getattr(result, "known_background", None)
    return float(getattr(result, "mub", 0.0) if v is None else v)


def _picture_data(result: Any, fractions: Any, known_background_fractions: Any, tables: Any,
                  points: int) -> dict:
    """CMax(mu) and its critical value for the events and settings of `result`."""
    from . import _core

    events = np.ascontiguousarray(fractions, dtype=np.float64)
    if events.ndim != 1:
        raise ValueError(f"fractions: a one-dimensional array is expected; this one has {events.ndim} dimensions")
    if events.size != result.n_events:
        raise ValueError(f"fractions: {events.size} events, but the result is of {result.n_events}")
    background = (np.zeros(0) if known_background_fractions is None
                  else np.ascontiguousarray(known_background_fractions, dtype=np.float64))
    mub = _known_background(result)
    if mub > 0 and background.size != events.size:
        raise ValueError("known_background_fractions: the result subtracts a known background; its cumulative "
                         "fraction at each event is needed")
    d = _core._limit_picture_data(list(events), float(result.cl), int(result.ifmin), mub,
                                  list(background) if mub > 0 else [],
                                  "" if tables is None else os.fspath(tables), int(points))
    if not (d["limit"] == result.limit or (math.isnan(d["limit"]) and math.isnan(result.limit))):
        raise ValueError(f"result: its limit {result.limit!r} is not the limit of these fractions and tables "
                         f"({d['limit']!r}); give the fractions and tables= it was computed from")
    return d


def plot_events(result: Any, fractions: Any, ax: Any = None, *, save: Optional[PathLike] = None) -> Any:
    """Draws the events on the signal's cumulative fraction axis, the
    interval that set the limit of `result` shaded (a histogram above 2000
    events). Returns the Axes drawn on."""
    _format_of(save)
    f = np.asarray(fractions, dtype=np.float64).ravel()
    if ax is None:
        ax = _new_axes((8.0, 1.8))
    if result.interval is not None:
        a, b = result.interval
        lo, hi = result.endpoints
        inside = hi - lo - 1
        ax.axvspan(a, b, color="#ffb347", alpha=0.5 if f.size <= MAX_TICKS else 0.4, linewidth=0,
                   zorder=0.5 if f.size <= MAX_TICKS else 3,
                   label=f"interval that set the limit: {inside} event{'s' if inside != 1 else ''} inside, "
                         f"fraction {b - a:.4g}")
    if f.size <= MAX_TICKS:
        ax.vlines(f, 0.0, 1.0, color="#1f3b73", linewidth=1.2, label=f"events ({f.size})")
        ax.set_ylim(0.0, 1.6)
        ax.set_yticks([])
    else:
        counts, _, _ = ax.hist(f, bins=100, range=(0.0, 1.0), color="#1f3b73",
                               label=f"events per 1/100 of the axis ({f.size})")
        ax.set_ylim(0.0, 1.6 * max(float(np.max(counts)), 1.0))  # room for the legend above the bars
        ax.set_ylabel("events")
    ax.set_xlim(0.0, 1.0)
    ax.set_xlabel("cumulative fraction of the expected signal below each event")
    ax.legend(loc="upper center", ncol=2, frameon=False, fontsize="small")
    _save(ax.figure, save)
    return ax


def plot_limit(
    result: Any,
    fractions: Any,
    ax: Any = None,
    *,
    known_background_fractions: Optional[Any] = None,
    tables: Optional[PathLike] = None,
    points: int = 241,
    title: Optional[str] = None,
    save: Optional[PathLike] = None,
) -> Any:
    """Draws how the limit of `result` comes about: CMax(mu) of the events
    against its critical value over mu, and the limit where CMax reaches it.
    Grey marks where CMax is no probability the tables resolve (below their
    lowest level they extrapolate; a row with fewer than two levels answers its
    second level); a dotted line the switch to the large-mu statistic.

    Args:
        result: the Result of upper_limit() for these fractions (its
            confidence level, minimum fraction and known background are used).
        fractions: the events it was computed from.
        ax: the Axes to draw on. Default: a new figure with the events above
            (plot_events) and this picture below; the lower Axes is returned.
        known_background_fractions: with a known background, its cumulative
            fraction at each event, as given to upper_limit().
        tables: the table directory the result was computed with, if one was
            named.
        points: values of mu on the curve.
        title: a title above the picture.
        save: also write the figure to this file, in the format its
            extension names (png, pdf, svg, ...).

    Raises:
        ValueError: the fractions (or tables) are not those of the result.
    """
    _format_of(save)
    d = _picture_data(result, fractions, known_background_fractions, tables, points)
    if ax is None:
        fig, (top, ax) = _pyplot().subplots(2, 1, figsize=(8.0, 6.4), gridspec_kw={"height_ratios": (1, 3)},
                                            layout="constrained")
        plot_events(result, fractions, top)
        if title is not None:
            top.set_title(title)
    elif title is not None:
        ax.set_title(title)
    mu = np.asarray(d["mu"])
    cmax = np.asarray(d["cmax"])
    critical = np.asarray(d["critical"])
    if mu.size:
        ax.plot(mu, critical, color="#c0392b", linestyle="--", linewidth=2, label="critical value of CMax")
        ax.plot(mu, cmax, color="#1f5fbf", linewidth=2, label="CMax(\u03bc) of the events")
        # (Drawn after the curves: spans on empty Axes would widen the y range.)
        # Where CMax is no tabulated probability: below the lowest level the
        # tables hold (they extrapolate there), or exactly the second level,
        # which a row with fewer than two levels answers in its place.
        fine = mu <= d["fine_max_mu"]
        lowest = np.where(fine, min(d["lowest_level"], d["lowest_level_fine"]), d["lowest_level"])
        at_floor = (np.abs(cmax - d["floor_level"]) <= 1e-9) | (fine & (np.abs(cmax - d["floor_level_fine"]) <= 1e-9))
        below = (mu <= d["statistic_switch_mu"]) & ((cmax < lowest) | at_floor)
        if d["lowest_level"] > 0 and below.any():
            # Each run of such points, from halfway to the point before to halfway to the next.
            mid = np.concatenate([[mu[0]], 0.5 * (mu[1:] + mu[:-1]), [mu[-1]]])
            edges = np.flatnonzero(np.diff(np.concatenate([[0], below.astype(np.int8), [0]])))
            for j, (a, b) in enumerate(zip(edges[::2], edges[1::2])):
                ax.axvspan(mid[a], mid[b], color="#bbbbbb", alpha=0.45, linewidth=0,
                           label="CMax not resolved by the tables" if j == 0 else None)
        if mu[0] < d["statistic_switch_mu"] < mu[-1]:
            ax.axvline(d["statistic_switch_mu"], color="#8e44ad", linestyle=":", linewidth=1.5,
                       label=f"\u03bc = {d['statistic_switch_mu']:g}: large-\u03bc statistic above")
        ax.set_xlim(mu[0], mu[-1])
    marks = []
    mub = _known_background(result)
    if result.valid and result.interval is not None:
        at = result.limit + mub
        ax.axvline(at, color="black", linewidth=1.2)
        # The label beside the line, on the side with more room.
        lo, hi = ax.get_xlim()
        right = (at - lo) < 0.6 * (hi - lo)
        ax.annotate(f"limit {result.limit:.4g}" + (f" (+ {mub:g} known background)" if mub > 0 else ""),
                    xy=(at, 1.0), xycoords=("data", "axes fraction"), xytext=(4 if right else -4, -14),
                    textcoords="offset points", ha="left" if right else "right", fontsize="small")
        y0, y1 = ax.get_ylim()
        marks.append(np.array([[at, y0], [at, y1]]))
    ax.set_xlabel("\u03bc: expected events, signal plus known background" if mub > 0
                  else "\u03bc: expected signal events")
    ax.set_ylabel("probability")
    ax.grid(True, color="#dddddd", linewidth=0.8)
    ax.set_axisbelow(True)
    if mu.size:
        _place_legend(ax, [np.column_stack([mu, cmax]), np.column_stack([mu, critical])] + marks, fontsize="small")
    _save(ax.figure, save)
    return ax
