"""The result types: one limit (Result), many limits at once (UpperLimits), an exclusion curve
(ExclusionCurve) and expected limits from toys (ExpectedLimits).

Each is plain data: a repr that shows what matters, ``to_dict()`` (the option program's JSON names and
values), ``to_dataframe()`` when pandas is installed, pickling, and ``valid``.
"""
from __future__ import annotations

from dataclasses import dataclass, field, fields
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple, Union, overload

import numpy as np

from . import _core

__all__ = ["Result", "UpperLimits", "ExclusionCurve", "ExpectedLimits", "STATUS_FLAGS", "RESULT_FIELDS"]

STATUS_FLAGS: Dict[str, Tuple[int, str]] = dict(_core.STATUS_FLAGS)
"""Each flag of the status word: its name -> (its bits, what it means)."""

RESULT_FIELDS: Tuple[str, ...] = tuple(_core.RESULT_FIELDS)
"""The fields of a Result, in the order of ``to_dict()`` and of the option program's JSON."""


def _pandas() -> Any:
    try:
        import pandas
    except ImportError:
        raise ImportError("to_dataframe() needs pandas, which is not installed (Debian package python3-pandas, "
                          "or pip install pandas); to_dict() gives the same data without it") from None
    return pandas


def _plain(value: Any) -> Any:
    """Arrays and numpy scalars as Python lists and numbers (what JSON takes)."""
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, dict):
        return {k: _plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_plain(v) for v in value]
    return value


def _flag_names(status: int) -> List[str]:
    return [name for name, (bits, _) in STATUS_FLAGS.items() if status & bits == bits and bits != 0]


def _short(x: float) -> str:
    return f"{x:.6g}"


@dataclass(frozen=True, repr=False)
class Result:
    """One upper limit with the interval that set it, its status word and flags, the settings it was
    computed for (as given) and the warnings and messages of the computation.

    The fields are those of RESULT_FIELDS, with the names and values of the option program's JSON."""

    limit: float
    """The upper limit on the expected number of signal events, the known background taken off; 0 when the
    known background alone is already excluded."""
    cl: float
    """The confidence level, as given."""
    ifmin: int
    """1 to 7: which minimum interval fraction was used."""
    fmin: float
    """The minimum interval fraction: 0, 0.01, 0.02, 0.05, 0.1, 0.2 or 0.5."""
    known_background: float
    """The expected number of known background events, as given (0: none)."""
    n_events: int
    """The number of events."""
    status: int
    """The status word, exactly as in the result line of ULoutput (its flags: ``flags``)."""
    valid: bool
    """False only when the root search failed (flag search_failed); then the limit is not valid."""
    flags: Dict[str, bool]
    """The status word by flag name, every flag listed (STATUS_FLAGS says what each means)."""
    endpoints: Optional[Tuple[int, int]]
    """The events bounding the interval that set the limit (0 is the lower end of the range, N+1 the upper
    end); None when the known background alone is excluded."""
    interval: Optional[Tuple[float, float]]
    """The signal fractions at the endpoints; None when the known background alone is excluded."""
    extra_roots: Tuple[float, ...]
    """The other crossings, known background taken off (empty, or two: see the flags multiple_roots and
    moved_above_later_crossing)."""
    warnings: List[Dict[str, str]]
    """About the tables the limit was computed from: dicts {kind, file, message}."""
    messages: List[str]
    """Every line for a person the computation gave: the warnings' messages and the library's console lines."""

    @classmethod
    def _from_core(cls, d: Dict[str, Any]) -> "Result":
        return cls(**d)

    def to_dict(self) -> Dict[str, Any]:
        """Every field by name, in the order of RESULT_FIELDS: plain data, as the option program's JSON."""
        return {f.name: _copy(getattr(self, f.name)) for f in fields(self)}

    def to_dataframe(self) -> Any:
        """A pandas DataFrame of one row: the fields, with the flags as columns ``flag_<name>``."""
        pd = _pandas()
        row = {k: v for k, v in self.to_dict().items() if k != "flags"}
        row.update({f"flag_{k}": v for k, v in self.flags.items()})
        return pd.DataFrame([row])

    def __repr__(self) -> str:
        parts = [f"limit={_short(self.limit)}", f"valid={self.valid}", f"cl={self.cl!r}", f"fmin={self.fmin!r}"]
        if self.known_background:
            parts.append(f"known_background={self.known_background!r}")
        parts.append(f"n_events={self.n_events}")
        parts.append(f"endpoints={self.endpoints!r}")
        flags = _flag_names(self.status)
        parts.append(f"status={self.status}" + (f" ({', '.join(flags)})" if flags else ""))
        if self.warnings:
            parts.append(f"warnings={len(self.warnings)}")
        return "upperlim.Result(" + ", ".join(parts) + ")"


def _copy(v: Any) -> Any:
    if isinstance(v, dict):
        return dict(v)
    if isinstance(v, list):
        return [dict(x) if isinstance(x, dict) else x for x in v]
    return v


class UpperLimits(Sequence[Result]):
    """The limits of many event lists (upper_limits): numpy arrays of every list's limit, status word,
    validity and number of events at once, and each list's full Result by index."""

    def __init__(self, core: Any, settings: Dict[str, Any]) -> None:
        self._core = core          # a _core.Batch, or a list of Results (after unpickling)
        self._settings = settings  # cl, ifmin, fmin, known_background as given
        if isinstance(core, list):
            self.limits = np.array([r.limit for r in core], dtype=np.float64)
            self.status = np.array([r.status for r in core], dtype=np.int64)
            self.valid = np.array([r.valid for r in core], dtype=bool)
            self.n_events = np.array([r.n_events for r in core], dtype=np.int64)
        else:
            self.limits = core.limits()
            self.status = core.status()
            self.valid = core.valid()
            self.n_events = core.n_events()
        for a in (self.limits, self.status, self.valid, self.n_events):
            a.setflags(write=False)

    limits: np.ndarray
    """The limit of each list (float64)."""
    status: np.ndarray
    """The status word of each list (int64)."""
    valid: np.ndarray
    """Whether each limit is valid (bool): False only where the root search failed."""
    n_events: np.ndarray
    """The number of events of each list (int64)."""

    @property
    def cl(self) -> float:
        """The confidence level, as given."""
        return self._settings["cl"]

    @property
    def fmin(self) -> float:
        """The minimum interval fraction."""
        return self._settings["fmin"]

    @property
    def ifmin(self) -> int:
        """1 to 7: which minimum interval fraction was used."""
        return self._settings["ifmin"]

    @property
    def known_background(self) -> float:
        """The expected number of known background events, as given (0: none)."""
        return self._settings["known_background"]

    def __len__(self) -> int:
        return len(self.limits)

    @overload
    def __getitem__(self, i: int) -> Result: ...
    @overload
    def __getitem__(self, i: slice) -> List[Result]: ...

    def __getitem__(self, i: Union[int, slice]) -> Union[Result, List[Result]]:
        if isinstance(i, slice):
            return [self[k] for k in range(*i.indices(len(self)))]
        k = int(i)
        if k < 0:
            k += len(self)
        if not 0 <= k < len(self):
            raise IndexError(f"index {i} out of range for {len(self)} limits")
        if isinstance(self._core, list):
            return self._core[k]
        return Result._from_core(self._core.result(k))

    def __iter__(self) -> Iterator[Result]:
        for k in range(len(self)):
            yield self[k]

    def flags(self, name: str) -> np.ndarray:
        """Whether the flag `name` (a key of STATUS_FLAGS) is set, for each list."""
        try:
            bits = STATUS_FLAGS[name][0]
        except KeyError:
            raise KeyError(f"{name!r} is not a flag; the flags are {', '.join(STATUS_FLAGS)}") from None
        return (self.status & bits) == bits

    def to_dict(self) -> Dict[str, Any]:
        """The settings, then every list's Result as a dict (plain data)."""
        return {**self._settings, "results": [r.to_dict() for r in self]}

    def to_dataframe(self) -> Any:
        """A pandas DataFrame, one row per list: limit, status, valid, n_events and a column per flag."""
        pd = _pandas()
        data: Dict[str, Any] = {"limit": self.limits, "status": self.status, "valid": self.valid,
                                "n_events": self.n_events}
        for name in STATUS_FLAGS:
            data[f"flag_{name}"] = self.flags(name)
        return pd.DataFrame(data)

    def __repr__(self) -> str:
        n = len(self)
        head = f"upperlim.UpperLimits({n} limits, {int(self.valid.sum())} valid, cl={self.cl!r}, fmin={self.fmin!r}"
        if self.known_background:
            head += f", known_background={self.known_background!r}"
        if n:
            head += f"; limits from {_short(float(self.limits.min()))} to {_short(float(self.limits.max()))}"
        return head + ")"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, UpperLimits):
            return NotImplemented
        return self._settings == other._settings and list(self) == list(other)

    __hash__ = None  # type: ignore[assignment]

    def __reduce__(self) -> Tuple[Any, Tuple[Any, ...]]:
        return (UpperLimits, (list(self), dict(self._settings)))


def _readonly(d: Dict[str, Any]) -> Dict[str, Any]:
    for v in d.values():
        if isinstance(v, np.ndarray):
            v.setflags(write=False)
    return d


@dataclass(frozen=True, repr=False, eq=False)
class ExpectedLimits:
    """The distribution of the limit over background-only toy experiments: its quantiles at the
    probabilities 0.025, 0.16, 0.5, 0.84, 0.975 (the median and the 68 % and 95 % bands) with their Monte
    Carlo errors. The names and values of the option program's JSON "expected"; in a curve the arrays have
    a row per hypothesis."""

    toys: int
    """The number of toy experiments."""
    seed: int
    """The seed of their streams (toy t draws from the stream (seed, t), whatever the threads)."""
    background_count: float
    """The expected number of background events a toy."""
    shape: str
    """The kind of the background's shape: uniform, cdf, histogram, sample or spectrum."""
    cl: float
    """The confidence level of the toys' limits."""
    ifmin: int
    """The Ifmin of the toys' limits."""
    probabilities: np.ndarray
    """0.025, 0.16, 0.5, 0.84, 0.975."""
    quantiles: np.ndarray
    """The order statistic of rank ceil(n p) of the toys' limits at each probability p."""
    errors: np.ndarray
    """Half the width of each quantile's interval (lower, upper)."""
    lower: np.ndarray
    """Lower end of the 68.27 % distribution-free confidence interval of each quantile."""
    upper: np.ndarray
    """Upper end of that interval."""
    median: Any
    """The quantile at 0.5."""
    failed_toys: Any
    """Toys whose root search failed (their limits are in the quantiles)."""
    error_method: str
    """How the errors are estimated, in words."""
    scaled_quantiles: Optional[np.ndarray] = None
    """The quantiles divided by the hypothesis's events_per_unit (with a hypothesis)."""
    scaled_errors: Optional[np.ndarray] = None
    """The errors divided by events_per_unit (with a hypothesis)."""
    scaled_median: Any = None
    """The median divided by events_per_unit (with a hypothesis)."""
    limits: Optional[np.ndarray] = field(default=None)
    """Every toy's limit (in toy order), when kept."""

    _JSON_ORDER = ("toys", "seed", "background_count", "shape", "cl", "ifmin", "probabilities", "quantiles",
                   "errors", "lower", "upper", "median", "scaled_quantiles", "scaled_errors", "scaled_median",
                   "failed_toys", "error_method", "limits")

    @property
    def valid(self) -> bool:
        """True when no toy's root search failed."""
        return bool(np.all(np.asarray(self.failed_toys) == 0))

    def to_dict(self) -> Dict[str, Any]:
        """The fields as plain data, in the order of the option program's JSON "expected" (the scaled fields
        only with a hypothesis, the toys' limits only when kept)."""
        out = {}
        for k in self._JSON_ORDER:
            v = getattr(self, k)
            if v is None and k in ("scaled_quantiles", "scaled_errors", "scaled_median", "limits"):
                continue
            out[k] = _plain(v)
        return out

    def to_dataframe(self) -> Any:
        """A pandas DataFrame, one row per probability (and hypothesis, in a curve): the quantile, its error
        and interval (and the scaled quantile and error, with a hypothesis)."""
        pd = _pandas()
        q = np.atleast_2d(self.quantiles)
        cols = {"probability": np.tile(self.probabilities, q.shape[0]), "quantile": q.ravel(),
                "error": np.atleast_2d(self.errors).ravel(), "lower": np.atleast_2d(self.lower).ravel(),
                "upper": np.atleast_2d(self.upper).ravel()}
        if self.scaled_quantiles is not None:
            cols["scaled_quantile"] = np.atleast_2d(self.scaled_quantiles).ravel()
            cols["scaled_error"] = np.atleast_2d(self.scaled_errors).ravel()
        if q.shape[0] > 1 or np.ndim(self.quantiles) == 2:
            cols = {"hypothesis": np.repeat(np.arange(q.shape[0]), q.shape[1]), **cols}
        return pd.DataFrame(cols)

    def __repr__(self) -> str:
        med = np.asarray(self.median)
        if med.ndim == 0:
            what = (f"median {_short(float(med))}, 68 % band {_short(float(self.quantiles[1]))} to "
                    f"{_short(float(self.quantiles[3]))}, 95 % band {_short(float(self.quantiles[0]))} to "
                    f"{_short(float(self.quantiles[4]))}")
        else:
            what = f"medians of {med.size} hypotheses from {_short(float(med.min()))} to {_short(float(med.max()))}"
        failed = int(np.sum(self.failed_toys))
        return (f"upperlim.ExpectedLimits({what}; {self.toys} toys, seed {self.seed}, background "
                f"{_short(self.background_count)} ({self.shape}), cl={self.cl!r}, ifmin={self.ifmin}"
                + (f", {failed} failed" if failed else "") + ")")

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, ExpectedLimits):
            return NotImplemented
        return self.to_dict() == other.to_dict()

    __hash__ = None  # type: ignore[assignment]


@dataclass(frozen=True, repr=False, eq=False)
class ExclusionCurve:
    """The limit under each signal hypothesis (exclusion_curve), as numpy arrays in the order of the
    hypotheses, with each hypothesis's full Result by index, and the expected limits and their bands from
    toys when asked for."""

    names: List[str]
    """Each hypothesis's name."""
    parameter: np.ndarray
    """Each hypothesis's parameter (NaN when not given)."""
    events_per_unit: np.ndarray
    """Expected signal events per unit of the quantity limited."""
    limit: np.ndarray
    """The upper limit on the expected number of signal events."""
    scaled_limit: np.ndarray
    """limit / events_per_unit: the limit on the quantity itself."""
    status: np.ndarray
    """The status words."""
    valid: np.ndarray
    """Whether each limit is valid (False only where the root search failed)."""
    flags: Dict[str, np.ndarray]
    """Flag name -> boolean array."""
    endpoints: np.ndarray
    """(H, 2): the events bounding the interval that set each limit, in increasing order of the events (0 and
    N+1: the ends of the range); -1 where there is none."""
    interval: np.ndarray
    """(H, 2): the signal fractions at the endpoints (NaN: none)."""
    extra_roots: np.ndarray
    """(H, 2): the other crossings (as Result.extra_roots); NaN where there are none."""
    n_events: int
    """The number of events."""
    cl: float
    """The confidence level, as given."""
    ifmin: int
    """1 to 7: which minimum interval fraction was used."""
    known_background: float
    """The expected number of known background events, as given (0: none)."""
    warnings: List[List[Dict[str, str]]]
    """For each hypothesis, the warnings about the tables (as Result.warnings)."""
    messages: List[List[str]]
    """For each hypothesis, the messages (as Result.messages)."""
    results: List[Result]
    """Each hypothesis's Result."""
    expected: Optional[ExpectedLimits]
    """The expected limits with arrays of shape (H, 5) (toys > 0), else None."""

    @classmethod
    def _from_core(cls, d: Dict[str, Any]) -> "ExclusionCurve":
        d = _readonly(dict(d))
        d["flags"] = _readonly(dict(d["flags"]))
        d["results"] = [Result._from_core(r) for r in d["results"]]
        if d["expected"] is not None:
            d["expected"] = ExpectedLimits(**_readonly(dict(d["expected"])))
        return cls(**d)

    @property
    def fmin(self) -> float:
        """The minimum interval fraction."""
        return self.results[0].fmin if self.results else 0.0

    def __len__(self) -> int:
        return len(self.names)

    def __getitem__(self, i: int) -> Result:
        """The Result of hypothesis i."""
        return self.results[i]

    def to_dict(self) -> Dict[str, Any]:
        """Plain data: the settings, then one dict per hypothesis with the option program's JSON names (its
        Result's fields, events_per_unit, scaled_limit, parameter, hypothesis, and expected when there are
        toys)."""
        rows = []
        for h, r in enumerate(self.results):
            row = r.to_dict()
            row.update(events_per_unit=float(self.events_per_unit[h]), scaled_limit=float(self.scaled_limit[h]),
                       parameter=float(self.parameter[h]), hypothesis=self.names[h])
            if self.expected is not None:
                e = self.expected.to_dict()
                # This hypothesis's row of every per-hypothesis array, as in its JSON line.
                row["expected"] = {k: (v[h] if isinstance(v, list) and k != "probabilities" else v)
                                   for k, v in e.items() if k != "limits"}
            rows.append(row)
        return {"cl": self.cl, "ifmin": self.ifmin, "fmin": self.fmin, "known_background": self.known_background,
                "n_events": self.n_events, "hypotheses": rows}

    def to_dataframe(self) -> Any:
        """A pandas DataFrame, one row per hypothesis: name, parameter, events_per_unit, limit, scaled_limit,
        status, valid, and with toys the expected median and band edges (expected_q0.025 ... expected_q0.975,
        scaled)."""
        pd = _pandas()
        data: Dict[str, Any] = {"name": self.names, "parameter": self.parameter,
                                "events_per_unit": self.events_per_unit, "limit": self.limit,
                                "scaled_limit": self.scaled_limit, "status": self.status, "valid": self.valid}
        if self.expected is not None:
            q = self.expected.scaled_quantiles
            for k, p in enumerate(self.expected.probabilities):
                data[f"expected_q{p:g}"] = q[:, k]
        return pd.DataFrame(data)

    def __repr__(self) -> str:
        n = len(self)
        s = f"upperlim.ExclusionCurve({n} hypotheses, {int(np.sum(self.valid))} valid, {self.n_events} events, " \
            f"cl={self.cl!r}, fmin={self.fmin!r}"
        if self.known_background:
            s += f", known_background={self.known_background!r}"
        if n:
            s += f"; scaled limit from {_short(float(np.min(self.scaled_limit)))} to " \
                 f"{_short(float(np.max(self.scaled_limit)))}"
        if self.expected is not None:
            s += f"; expected from {self.expected.toys} toys"
        return s + ")"

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, ExclusionCurve):
            return NotImplemented
        return self.to_dict() == other.to_dict() and (
            (self.expected is None and other.expected is None) or self.expected == other.expected)

    __hash__ = None  # type: ignore[assignment]
