"""Analyses over an observed variable (an energy, say): the limit under each of several signal hypotheses
(exclusion_curve) and the distribution of the limit over background-only toy experiments
(expected_limits), with the background of the toys as a BackgroundModel."""
from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Any, Callable, Dict, Optional, Sequence, Tuple, Union

import numpy as np

from . import _core
from ._progress import ProgressArg, Reporter
from .results import ExclusionCurve, ExpectedLimits

__all__ = ["BackgroundModel", "Histogram", "Sample", "Spectrum", "TabulatedCdf", "exclusion_curve",
           "expected_limits"]

PathLike = Union[str, "os.PathLike[str]"]
Values = Union[Sequence[float], np.ndarray]
Cdf = Callable[[Any], Any]
Hypothesis = Union[Dict[str, Any], Cdf, Any]


@dataclass(frozen=True)
class Histogram:
    """A shape given as a histogram: bin edges (strictly increasing) and contents (>= 0, positive total),
    uniform within each bin."""

    edges: Values
    contents: Values
    kind: str = "histogram"


@dataclass(frozen=True)
class Sample:
    """A shape given by simulated values, resampled with equal weights."""

    values: Values
    kind: str = "sample"


@dataclass(frozen=True)
class Spectrum:
    """A shape given as dN/dx at increasing points, linear between them."""

    points: Values
    density: Values
    kind: str = "spectrum"


@dataclass(frozen=True)
class TabulatedCdf:
    """A shape given as its CDF at increasing points, linear between them, 0 at the first and 1 at the
    last."""

    points: Values
    cdf: Values
    kind: str = "cdf"


Shape = Union[None, Cdf, Histogram, Sample, Spectrum, TabulatedCdf]


@dataclass(frozen=True)
class BackgroundModel:
    """The background of toy experiments: its expected number of events a toy and its distribution over
    the observed variable.

    Args:
        count: expected number of background events a toy (finite, >= 0, and small enough that a toy
            holds no more events than a limit takes: refused at once otherwise).
        shape: the distribution: None for uniform over ``range`` (over the signal fraction axis 0 to 1 in
            expected_limits without a signal; over the call's range in exclusion_curve), a callable CDF
            F(x) (needs ``range``), or a Histogram, Sample, Spectrum or TabulatedCdf.
        range: (lower, upper) of the variable.
    """

    count: float
    shape: Shape = None
    range: Optional[Tuple[float, float]] = None

    def __post_init__(self) -> None:
        _core.check_toy_count(self.count)
        if self.shape is not None and not callable(self.shape) and not isinstance(
                self.shape, (Histogram, Sample, Spectrum, TabulatedCdf)):
            raise TypeError("shape: None (uniform), a callable CDF, or a Histogram, Sample, Spectrum or "
                            f"TabulatedCdf is expected, not {type(self.shape).__name__}")
        if callable(self.shape) and self.range is None:
            raise ValueError("shape: a callable background CDF needs range=(lower, upper)")

    @property
    def kind(self) -> str:
        """uniform, cdf, histogram, sample or spectrum."""
        if self.shape is None:
            return "uniform"
        return "cdf" if callable(self.shape) else self.shape.kind


def exclusion_curve(
    events: Values,
    hypotheses: Sequence[Hypothesis],
    *,
    range: Optional[Tuple[float, float]] = None,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    known_background: float = 0.0,
    known_background_fractions: Optional[Union[Cdf, Values]] = None,
    tables: Optional[PathLike] = None,
    threads: Optional[int] = None,
    background_model: Optional[BackgroundModel] = None,
    toys: int = 0,
    seed: int = 0,
    keep_toys: bool = False,
    progress: ProgressArg = None,
) -> ExclusionCurve:
    """Upper limit under each of several signal hypotheses, on threads.

    Args:
        events: observed values of the variable (e.g. energies), in any order.
        hypotheses: a sequence; each a dict (or an object with these attributes) with
            ``cdf`` (a callable, the signal's CDF over the variable, called on an array or else value by
            value; or a pair (points, CDF values), linear between points, 0 at the first and 1 at the last
            within 1e-9) or ``spectrum`` (a pair (points, dN/dx), linear between points); ``range``
            (lower, upper) where the CDF goes from 0 to 1 (default: the call's range, or the tabulation's
            points); ``events_per_unit`` (expected signal events per unit of the quantity limited,
            default 1: scaled_limit = limit / events_per_unit); ``parameter`` (e.g. a mass, for plots);
            ``name`` (for messages, default "hypothesis i"). A bare callable is its CDF.
        range: (lower, upper) for hypotheses that give none.
        cl, ifmin, fmin, tables: as for upper_limit.
        known_background: expected number of known background events, subtracted from every limit.
        known_background_fractions: with ``known_background > 0``: the known background's CDF over the
            variable (a callable; needed with toys), or its fraction at each event in the order given.
        threads: number of threads (default: the CPUs this process may run on).
        background_model: with ``toys > 0``, the background of the toys: the expected limit and its bands
            per hypothesis, from the same toys (one background sample per toy).
        toys, seed: number of toy experiments and the seed of their streams (the same seed gives the same
            toys whatever the threads).
        keep_toys: also keep every toy's limit (expected.limits, shape (H, toys)).
        progress: True for a progress bar (tqdm when it is installed), or a callable(done, total).

    A CDF that is not 0 and 1 (within 1e-9) at the ends of the range, not monotone at the events, or an
    event outside the range raises ValueError naming the hypothesis and the event. Ctrl-C stops the call
    within a fraction of a second (KeyboardInterrupt), also inside a CDF.
    """
    with Reporter(progress, "exclusion curve") as reporter:
        d = _core.exclusion_curve(events, hypotheses, range, cl, ifmin, fmin, known_background,
                                  known_background_fractions, tables, threads, background_model, toys, seed,
                                  keep_toys, reporter.call)
    return ExclusionCurve._from_core(d)


def expected_limits(
    background_model: BackgroundModel,
    *,
    toys: int,
    seed: int = 0,
    signal: Optional[Hypothesis] = None,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    known_background: float = 0.0,
    known_background_fractions: Optional[Cdf] = None,
    tables: Optional[PathLike] = None,
    threads: Optional[int] = None,
    progress: ProgressArg = None,
) -> ExpectedLimits:
    """Distribution of the limit over background-only toy experiments.

    Args:
        background_model: the toys' background, over the signal's fraction axis (0 to 1), or over the
            variable of ``signal``.
        toys, seed: number of toys and the seed of their counter-based streams: toy t uses the stream
            (seed, t), so the result does not depend on the number of threads.
        signal: optional hypothesis (as in exclusion_curve) mapping the background's values to signal
            fractions.
        cl, ifmin, fmin, tables: as for upper_limit.
        known_background: expected number of known background events, subtracted from every toy's limit.
        known_background_fractions: with ``known_background > 0``, the known background's CDF over the
            toys' variable (a callable).
        threads: number of threads (default: the CPUs this process may run on).
        progress: True for a progress bar (tqdm when it is installed), or a callable(done, total).

    Returns:
        ExpectedLimits: quantiles at 0.025, 0.16, 0.5, 0.84, 0.975 with their Monte Carlo errors, and every
        toy's limit.
    """
    with Reporter(progress, "expected limits") as reporter:
        d = _core.expected_limits(background_model, toys, seed, signal, cl, ifmin, fmin, known_background,
                                  known_background_fractions, tables, threads, reporter.call)
    return ExpectedLimits(**d)
