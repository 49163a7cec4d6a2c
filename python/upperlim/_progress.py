"""The ``progress=`` argument of the long routines: a tqdm bar, a callable, or nothing."""
from __future__ import annotations

import sys
import time
from typing import Callable, Optional, Union

ProgressArg = Union[bool, None, Callable[[int, int], object]]


class _TextBar:
    """A one-line account on standard error when tqdm is not installed: done, total and the time left."""

    def __init__(self, description: str) -> None:
        self._description = description
        self._start = time.monotonic()
        self._shown = False

    def __call__(self, done: int, total: int) -> None:
        elapsed = time.monotonic() - self._start
        left = ""
        if 0 < done < total:
            left = f", about {elapsed * (total - done) / done:.0f} s left"
        sys.stderr.write(f"\r{self._description}: {done}/{total}{left}   ")
        sys.stderr.flush()
        self._shown = True

    def close(self) -> None:
        if self._shown:
            sys.stderr.write("\n")
            sys.stderr.flush()


class _TqdmBar:
    """A tqdm bar fed with (done, total)."""

    def __init__(self, tqdm: type, description: str) -> None:
        self._bar = tqdm(total=0, desc=description, unit="limit", dynamic_ncols=True)

    def __call__(self, done: int, total: int) -> None:
        if self._bar.total != total:
            self._bar.total = total
            self._bar.refresh()
        self._bar.update(done - self._bar.n)

    def close(self) -> None:
        self._bar.close()


class Reporter:
    """What the compiled routine calls with (done, total), and what is closed when the call ends."""

    def __init__(self, progress: ProgressArg, description: str) -> None:
        self.call: Optional[Callable[[int, int], object]] = None
        self._bar: Optional[Union[_TqdmBar, _TextBar]] = None
        if progress is None or progress is False:
            return
        if progress is True:
            try:
                from tqdm.auto import tqdm
            except ImportError:
                self._bar = _TextBar(description)
            else:
                self._bar = _TqdmBar(tqdm, description)
            self.call = self._bar
        elif callable(progress):
            self.call = progress
        else:
            raise TypeError("progress: True (a progress bar), a callable(done, total) or None is expected, not "
                            f"{type(progress).__name__}")

    def __enter__(self) -> "Reporter":
        return self

    def __exit__(self, *exc: object) -> None:
        if self._bar is not None:
            self._bar.close()
