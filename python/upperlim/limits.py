"""The upper limit of one list of events (upper_limit) and of many lists at once (upper_limits)."""
from __future__ import annotations

import os
from typing import Any, Iterable, Optional, Sequence, Union

import numpy as np

from . import _core
from ._progress import ProgressArg, Reporter
from .results import Result, UpperLimits

__all__ = ["upper_limit", "upper_limits"]

PathLike = Union[str, "os.PathLike[str]"]
Fractions = Union[Sequence[float], np.ndarray]


def upper_limit(
    fractions: Fractions,
    *,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    known_background: float = 0.0,
    known_background_fractions: Optional[Fractions] = None,
    tables: Optional[PathLike] = None,
    svg: Optional[PathLike] = None,
) -> Result:
    """Upper limit on the expected number of signal events.

    Args:
        fractions: the cumulative fraction of the expected signal below each event: a sequence or 1-D
            array of numbers from 0 to 1 in increasing order (at most 599999 of them).
        cl: confidence level, 0.8 to 0.995.
        ifmin: 1 to 7, selecting the minimum interval fraction 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5
            (default 1, no minimum).
        fmin: that fraction itself, instead of ``ifmin``.
        known_background: expected number of known background events, subtracted from the limit
            (finite, >= 0; 0: none).
        known_background_fractions: with ``known_background > 0``, the known background's cumulative
            fraction at each event (one per event, 0 to 1, not decreasing).
        tables: the directory holding the seven table files, the only place they are then taken from
            (default: the working directory, ``$UPPERLIM_TABLES``, the tables installed with the module).
        svg: a file name: also write the picture of the result there (SVG).

    Returns:
        The limit with the interval that set it, the status word and its flags, and the settings used.

    Raises:
        ValueError: an argument is out of its range (the message names it).
        TypeError: an argument is of the wrong kind (the message names it).
        TableError: a table file is missing or malformed.
    """
    return Result._from_core(_core.upper_limit(fractions, cl, ifmin, fmin, known_background,
                                               known_background_fractions, tables, svg))


def upper_limits(
    fraction_lists: Union[Iterable[Fractions], np.ndarray],
    *,
    offsets: Optional[Union[Sequence[int], np.ndarray]] = None,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    known_background: float = 0.0,
    known_background_fractions: Optional[Union[Iterable[Fractions], np.ndarray]] = None,
    tables: Optional[PathLike] = None,
    threads: Optional[int] = None,
    progress: ProgressArg = None,
) -> UpperLimits:
    """Upper limits of many event lists at once, on several threads.

    Args:
        fraction_lists: a sequence of event lists, each as the ``fractions`` of upper_limit (float64
            numpy arrays are read where they lie, without a copy); or, with ``offsets``, one flat array
            holding every list one after another.
        offsets: with a flat array: n + 1 indices, list i being ``fraction_lists[offsets[i]:offsets[i+1]]``.
        cl, ifmin, fmin, tables: as for upper_limit, the same for every list.
        known_background: as for upper_limit, the same for every list.
        known_background_fractions: with ``known_background > 0``: one list per event list (or, with
            ``offsets``, one flat array cut at the same offsets).
        threads: number of threads (default None: the CPUs this process may run on).
        progress: True for a progress bar (tqdm when it is installed), or a callable(done, total).

    Returns:
        UpperLimits: numpy arrays ``limits``, ``status``, ``valid`` of every list at once, and each list's
        Result by index; each is what upper_limit gives for its list.

    The lists are checked and the limits computed with the interpreter's lock released; Ctrl-C stops the
    call within a fraction of a second (KeyboardInterrupt). A bad list raises ValueError naming its
    index, for the first bad list in the order given.
    """
    with Reporter(progress, "upper limits") as reporter:
        batch = _core.upper_limits(fraction_lists, offsets, cl, ifmin, fmin, known_background,
                                   known_background_fractions, tables, threads, reporter.call)
    return UpperLimits(batch, batch.settings())
