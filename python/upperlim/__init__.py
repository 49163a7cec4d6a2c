"""Upper limits on the expected number of signal events from the gaps between events.

For a counting measurement with an unknown background, ``upper_limit`` gives a one-sided upper limit, at a
chosen confidence level, on the expected number of signal events, from the cumulative signal fraction below
each observed event::

    >>> import upperlim
    >>> r = upperlim.upper_limit([0.12, 0.47, 0.81], cl=0.9)
    >>> r.limit, r.valid, r.endpoints

``upper_limits`` computes many lists at once (numpy arrays of limits and status), ``exclusion_curve`` the
limit under each of several signal hypotheses over an observed variable, and ``expected_limits`` the
distribution of the limit over background-only toy experiments (a ``BackgroundModel``).

The tables the computation needs are installed with the module (``tables/`` beside this file); the working
directory and the directory named by ``UPPERLIM_TABLES`` are looked in first, and ``tables=`` names the only
directory to take them from.
"""
from __future__ import annotations

import os

from . import _core
from ._core import LibraryStop, TableError
from .analyses import (BackgroundModel, Histogram, Sample, Spectrum, TabulatedCdf, exclusion_curve,
                       expected_limits)
from .limits import upper_limit, upper_limits
from .results import RESULT_FIELDS, STATUS_FLAGS, ExclusionCurve, ExpectedLimits, Result, UpperLimits

__version__: str = _core.__version__
"""The version of upperlim (the project version the extension was built from)."""

__all__ = [
    "upper_limit", "upper_limits", "exclusion_curve", "expected_limits",
    "Result", "UpperLimits", "ExclusionCurve", "ExpectedLimits",
    "BackgroundModel", "Histogram", "Sample", "Spectrum", "TabulatedCdf",
    "TableError", "LibraryStop", "STATUS_FLAGS", "RESULT_FIELDS", "__version__",
]

# The tables installed with the module: the last place looked in, after the
# working directory and $UPPERLIM_TABLES.
_TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tables")
if os.path.isdir(_TABLES):
    _core.set_installed_tables(_TABLES)

# The pictures (matplotlib, imported when one is drawn) and the event reader.
from .io import read_events  # noqa: E402
from .plotting import plot_events, plot_limit, plot_limit_curve  # noqa: E402

__all__ += ["plot_limit_curve", "plot_limit", "plot_events", "read_events"]
for _f in (plot_limit_curve, plot_limit, plot_events, read_events):
    _f.__module__ = __name__
del _f
