# Type stubs of the extension upperlim._core (the package's __init__.py
# re-exports these and wraps its routines).
from os import PathLike
from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

__version__: str

STATUS_FLAGS: Dict[str, Tuple[int, str]]
RESULT_FIELDS: Tuple[str, ...]

class TableError(RuntimeError):
    """A table file is missing or malformed."""

class LibraryStop(RuntimeError):
    """A library check stopped the computation."""

class Result:
    """The result of upper_limit(): the fields of RESULT_FIELDS."""

    @property
    def limit(self) -> float: ...
    @property
    def cl(self) -> float: ...
    @property
    def ifmin(self) -> int: ...
    @property
    def fmin(self) -> float: ...
    @property
    def known_background(self) -> float: ...
    @property
    def n_events(self) -> int: ...
    @property
    def status(self) -> int: ...
    @property
    def valid(self) -> bool: ...
    @property
    def flags(self) -> Dict[str, bool]: ...
    @property
    def endpoints(self) -> Optional[Tuple[int, int]]: ...
    @property
    def interval(self) -> Optional[Tuple[float, float]]: ...
    @property
    def extra_roots(self) -> Tuple[float, ...]: ...
    @property
    def warnings(self) -> List[Dict[str, str]]: ...
    @property
    def messages(self) -> List[str]: ...
    def to_dict(self) -> Dict[str, Any]: ...
    def __eq__(self, other: object) -> bool: ...
    def __reduce__(self) -> Tuple[Any, Tuple[Dict[str, Any]]]: ...

def upper_limit(
    fractions: Iterable[float],
    *,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    mub: float = 0.0,
    background: Optional[Iterable[float]] = None,
    tables: Optional[Union[str, PathLike[str]]] = None,
    svg: Optional[Union[str, PathLike[str]]] = None,
) -> Result: ...
def upper_limits(
    fraction_lists: Iterable[Iterable[float]],
    *,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    mub: float = 0.0,
    backgrounds: Optional[Iterable[Iterable[float]]] = None,
    tables: Optional[Union[str, PathLike[str]]] = None,
    threads: Optional[int] = None,
) -> List[Result]: ...
class BackgroundModel:
    """A known background: its expected count and its distribution (cdf, histogram, sample or spectrum)."""

    def __init__(
        self,
        count: float,
        *,
        cdf: Optional[Any] = None,
        histogram: Optional[Any] = None,
        sample: Optional[Any] = None,
        spectrum: Optional[Any] = None,
        range: Optional[Tuple[float, float]] = None,
    ) -> None: ...
    @property
    def count(self) -> float: ...
    @property
    def kind(self) -> str: ...

class ExclusionCurve:
    """The limit under each signal hypothesis (numpy arrays in their order)."""

    @property
    def cl(self) -> float: ...
    @property
    def endpoints(self) -> Any: ...
    @property
    def expected(self) -> Optional[ExpectedLimits]: ...
    @property
    def extra_roots(self) -> Any: ...
    @property
    def flags(self) -> Dict[str, Any]: ...
    @property
    def ifmin(self) -> int: ...
    @property
    def interval(self) -> Any: ...
    @property
    def limit(self) -> Any: ...
    @property
    def messages(self) -> Any: ...
    @property
    def n_events(self) -> int: ...
    @property
    def names(self) -> List[str]: ...
    @property
    def parameter(self) -> Any: ...
    @property
    def scale(self) -> Any: ...
    @property
    def scaled_limit(self) -> Any: ...
    @property
    def status(self) -> Any: ...
    @property
    def valid(self) -> Any: ...
    @property
    def warnings(self) -> List[List[Dict[str, str]]]: ...
    def __len__(self) -> int: ...

class ExpectedLimits:
    """Expected limits from background-only toys: quantiles with their errors."""

    @property
    def background_count(self) -> float: ...
    @property
    def background_kind(self) -> str: ...
    @property
    def errors(self) -> Any: ...
    @property
    def failed_toys(self) -> Any: ...
    @property
    def limits(self) -> Any: ...
    @property
    def lower(self) -> Any: ...
    @property
    def median(self) -> Any: ...
    @property
    def probabilities(self) -> Any: ...
    @property
    def quantiles(self) -> Any: ...
    @property
    def scaled_errors(self) -> Any: ...
    @property
    def scaled_quantiles(self) -> Any: ...
    @property
    def seed(self) -> int: ...
    @property
    def toys(self) -> int: ...
    @property
    def upper(self) -> Any: ...

def exclusion_curve(
    events: Any,
    hypotheses: Any,
    *,
    range: Optional[Tuple[float, float]] = None,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    tables: Optional[Union[str, PathLike[str]]] = None,
    threads: Optional[int] = None,
    background: Optional[BackgroundModel] = None,
    toys: int = 0,
    seed: int = 0,
    keep_toys: bool = False,
) -> ExclusionCurve: ...
def expected_limits(
    background: BackgroundModel,
    *,
    toys: int,
    seed: int = 0,
    signal: Optional[Any] = None,
    cl: float = 0.9,
    ifmin: Optional[int] = None,
    fmin: Optional[float] = None,
    tables: Optional[Union[str, PathLike[str]]] = None,
    threads: Optional[int] = None,
) -> ExpectedLimits: ...
def plot_limit_curve(
    curve: Optional[ExclusionCurve] = None,
    svg: Optional[Union[str, PathLike[str]]] = None,
    *,
    png: Optional[Union[str, PathLike[str]]] = None,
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
) -> str: ...
def _set_installed_tables(dir: str) -> None: ...
def _result_from_state(state: Dict[str, Any]) -> Result: ...
