# Type stubs of the extension upperlim._core (the package's __init__.py
# re-exports these and wraps its routines).
from os import PathLike
from typing import Any, Dict, Iterable, List, Optional, Tuple, Union

__version__: str

STATUS_FLAGS: Dict[str, Tuple[int, str]]

class TableError(RuntimeError):
    """A table file is missing or malformed."""

class LibraryStop(RuntimeError):
    """A library check stopped the computation."""

class Result:
    """The result of upper_limit()."""

    @property
    def limit(self) -> float: ...
    @property
    def interval(self) -> Optional[Tuple[float, float]]: ...
    @property
    def endpoints(self) -> Optional[Tuple[int, int]]: ...
    @property
    def status(self) -> int: ...
    @property
    def flags(self) -> Dict[str, bool]: ...
    @property
    def extra_roots(self) -> Tuple[float, ...]: ...
    @property
    def n_events(self) -> int: ...
    @property
    def cl(self) -> float: ...
    @property
    def ifmin(self) -> int: ...
    @property
    def fmin(self) -> float: ...
    @property
    def mub(self) -> float: ...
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
def _set_installed_tables(dir: str) -> None: ...
def _result_from_state(state: Dict[str, Any]) -> Result: ...
