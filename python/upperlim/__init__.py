"""Upper limits on the expected number of signal events from the gaps between events.

For a counting measurement with an unknown background, ``upper_limit`` gives a
one-sided upper limit, at a chosen confidence level, on the expected number of
signal events, from the cumulative signal fraction below each observed event::

    >>> import upperlim
    >>> r = upperlim.upper_limit([0.12, 0.47, 0.81], cl=0.9)
    >>> r.limit, r.valid, r.endpoints

The tables the computation needs are installed with the module (``tables/``
beside this file); the working directory and the directory named by
``UPPERLIM_TABLES`` are looked in first, and ``tables=`` names the only
directory to take them from.
"""
from __future__ import annotations

import ast
import functools
import inspect
import os
from typing import Any, Dict, Iterable, Optional, Union

from . import _core
from ._core import STATUS_FLAGS, LibraryStop, Result, TableError

__version__: str = _core.__version__
"""The version of upperlim (the project version the extension was built from)."""

__all__ = ["upper_limit", "Result", "TableError", "LibraryStop", "STATUS_FLAGS", "__version__"]

PathLike = Union[str, "os.PathLike[str]"]

# The tables installed with the module: the last place looked in, after the
# working directory and $UPPERLIM_TABLES.
_TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tables")
if os.path.isdir(_TABLES):
    _core._set_installed_tables(_TABLES)


def upper_limit(
    fractions: Iterable[float],
    *,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    mub: float = 0.0,
    background: Optional[Iterable[float]] = None,
    tables: Optional[PathLike] = None,
    svg: Optional[PathLike] = None,
) -> Result:
    """Upper limit on the expected number of signal events.

    Args:
        fractions: the cumulative fraction of the expected signal below each
            event: a sequence or 1-D array of numbers from 0 to 1 in
            increasing order (at most 599999 of them).
        cl: confidence level, 0.8 to 0.995.
        ifmin: 1 to 7, selecting the minimum interval fraction 0, 0.01, 0.02,
            0.05, 0.1, 0.2, 0.5 (default 1, no minimum).
        fmin: that fraction itself, instead of ``ifmin``.
        mub: expected number of known background events, finite and >= 0.
        background: with ``mub > 0``, the known background's cumulative
            fraction at each event (one per event, 0 to 1, not decreasing).
        tables: the directory holding the seven table files, the only place
            they are then taken from (default: the working directory,
            ``$UPPERLIM_TABLES``, the tables installed with the module).
        svg: a file name: also write the picture of the result there.

    Returns:
        The limit with the interval that set it, the status word and its
        flags, and the settings used (a ``Result``).

    Raises:
        ValueError: an argument is out of its range (the message names it).
        TypeError: an argument is of the wrong kind (the message names it).
        TableError: a table file is missing or malformed.
        LibraryStop: a library check stopped the computation.
    """
    return _core.upper_limit(
        fractions, cl=cl, ifmin=ifmin, fmin=fmin, mub=mub, background=background, tables=tables, svg=svg
    )


# The pictures (matplotlib, imported when one is drawn) and the event reader.
from .io import read_events  # noqa: E402
from .plotting import plot_events, plot_limit, plot_limit_curve  # noqa: E402

__all__ += ["plot_limit_curve", "plot_limit", "plot_events", "read_events"]
for _f in (plot_limit_curve, plot_limit, plot_events, read_events):
    _f.__module__ = __name__
del _f


def _result_from_state(state: Dict[str, Any]) -> Result:
    """A Result from the dict of its fields (what unpickling calls)."""
    return _core._result_from_state(state)


def _signature_of(func: Any) -> Optional[inspect.Signature]:
    """The signature pybind11 writes on the first line of a routine's docstring."""
    first = (func.__doc__ or "").split("\n", 1)[0]
    name = getattr(func, "__name__", "")
    if not first.startswith(name + "(") or ") -> " not in first:
        return None
    params = first[len(name):first.rindex(") -> ") + 1]
    try:
        tree = ast.parse(f"def f{params}: pass")
    except SyntaxError:
        return None
    a = tree.body[0].args  # type: ignore[attr-defined]
    out = []
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    try:
        for arg, d in zip(positional, defaults):
            default = inspect.Parameter.empty if d is None else ast.literal_eval(d)
            out.append(inspect.Parameter(arg.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD, default=default))
        for arg, d in zip(a.kwonlyargs, a.kw_defaults):
            default = inspect.Parameter.empty if d is None else ast.literal_eval(d)
            out.append(inspect.Parameter(arg.arg, inspect.Parameter.KEYWORD_ONLY, default=default))
        return inspect.Signature(out)
    except ValueError:  # a default that is not a literal
        return None


def _wrapped(func: Any) -> Any:
    """A Python function calling the extension's routine, with its signature and documentation."""

    @functools.wraps(func)
    def call(*args: Any, **kwargs: Any) -> Any:
        return func(*args, **kwargs)

    sig = _signature_of(func)
    if sig is not None:
        call.__signature__ = sig  # type: ignore[attr-defined]
    call.__module__ = __name__
    return call


# Every other public routine of the extension, with a real signature; its
# classes as they are.
_name = _obj = None
for _name in dir(_core):
    if _name.startswith("_") or _name in globals():
        continue
    _obj = getattr(_core, _name)
    if inspect.isbuiltin(_obj):
        _obj = _wrapped(_obj)
    elif isinstance(_obj, type):
        _obj.__module__ = __name__
    globals()[_name] = _obj
    __all__.append(_name)
del _name, _obj
