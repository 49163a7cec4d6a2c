"""Reading events from the files analyses write.

``read_events`` takes a CSV or whitespace-separated text file with a header
line naming its columns, a plain list of one number a line, or a numpy
``.npy`` file, and returns the values as a float64 array.
"""
from __future__ import annotations

import csv
import io
import math
import os
import sys
from typing import List, Optional, Sequence, Tuple, Union

import numpy as np

PathLike = Union[str, "os.PathLike[str]"]

__all__ = ["read_events"]


def _is_number(text: str) -> bool:
    try:
        float(text)
    except ValueError:
        return False
    return True


def _split(line: str, delimiter: Optional[str]) -> List[str]:
    if delimiter is None:
        return line.split()
    return [f.strip() for f in next(csv.reader([line], delimiter=delimiter))]


def _number(text: str, where: str) -> float:
    try:
        v = float(text)
    except ValueError:
        raise ValueError(f"{where}: {text!r} is not a number") from None
    if not math.isfinite(v):
        raise ValueError(f"{where}: {text} is not a finite number")
    return v


def _read_npy(path: str, column: Optional[Union[str, int]]) -> np.ndarray:
    try:
        a = np.load(path, allow_pickle=False)
    except (OSError, ValueError) as e:
        raise ValueError(f"{path}: not a readable .npy file ({e})") from None
    if a.dtype.names is not None:  # a structured array: its fields are the columns
        if column is None:
            if len(a.dtype.names) != 1:
                raise ValueError(f"{path}: the array has the fields {', '.join(a.dtype.names)}; name one with column=")
            column = a.dtype.names[0]
        if isinstance(column, int):
            if not 0 <= column < len(a.dtype.names):
                raise ValueError(f"{path}: no column {column} (the array has {len(a.dtype.names)} fields)")
            column = a.dtype.names[column]
        if column not in a.dtype.names:
            raise ValueError(f"{path}: no column {column!r} (the fields are {', '.join(a.dtype.names)})")
        a = a[column]
    elif a.ndim == 2 and column is not None:
        if isinstance(column, str):
            raise ValueError(f"{path}: a plain 2-D array has no column names; give column= as a number")
        if not 0 <= column < a.shape[1]:
            raise ValueError(f"{path}: no column {column} (the array has {a.shape[1]} columns)")
        a = a[:, column]
    if a.ndim != 1:
        raise ValueError(f"{path}: a one-dimensional array is expected; this one has shape {a.shape}")
    if a.dtype.kind not in "iuf":
        raise ValueError(f"{path}: an array of numbers is expected; this one holds {a.dtype}")
    out = np.asarray(a, dtype=np.float64)
    bad = np.flatnonzero(~np.isfinite(out))
    if bad.size:
        raise ValueError(f"{path}, element {int(bad[0])}: {out[bad[0]]} is not a finite number")
    return out


def _column_index(column: Union[str, int, None], header: Optional[Sequence[str]], width: int,
                  where: str) -> Tuple[int, str]:
    """The position of the wanted column and its name for messages."""
    if column is None:
        if width != 1:
            names = f" ({', '.join(header)})" if header else ""
            raise ValueError(f"{where}: {width} columns{names}; name the one holding the events with column=")
        return 0, header[0] if header else "1"
    if isinstance(column, int) and not isinstance(column, bool):
        if not 0 <= column < width:
            raise ValueError(f"{where}: no column {column} (there are {width}, numbered from 0)")
        return column, header[column] if header else str(column)
    if header is None:
        raise ValueError(f"{where}: no header line naming the columns, so no column {column!r}; "
                         "give column= as a number")
    if column not in header:
        raise ValueError(f"{where}: no column {column!r} (the columns are {', '.join(header)})")
    return list(header).index(column), str(column)


def read_events(
    path: PathLike,
    column: Optional[Union[str, int]] = None,
    *,
    delimiter: Optional[str] = None,
    comments: str = "#",
) -> np.ndarray:
    """The events of a file as a float64 array, in the file's order.

    Args:
        path: a text file, a ``.npy`` file, or ``-`` for standard input. A
            text file is a CSV (fields separated by commas) or whitespace-
            separated columns; a first line that is not all numbers is the
            header naming the columns. Without a header it is one number a
            line (or columns picked by number). Blank lines and lines starting
            with `comments` are skipped.
        column: the column holding the events: its name in the header (or a
            structured array's field), or its position from 0. Needed when
            there is more than one column.
        delimiter: the field separator (default: a comma when the first line
            holds one, else whitespace).
        comments: the first character of comment lines.

    Returns:
        A one-dimensional numpy float64 array of finite numbers.

    Raises:
        ValueError: naming the file and line (or element) of the first value
            that is not a finite number, a missing column or a short row.
        OSError: the file cannot be read.
    """
    name = "-" if path == "-" else os.fspath(path)
    if name != "-" and name.lower().endswith(".npy"):
        return _read_npy(name, column)
    if name == "-":
        stream = io.StringIO(sys.stdin.read())
        label = "<stdin>"
    else:
        stream = open(name, encoding="utf-8", newline="")
        label = name
    values: List[float] = []
    header: Optional[List[str]] = None
    index = -1
    what = ""
    width = 0
    with stream:
        for number, raw in enumerate(stream, start=1):
            line = raw.strip()
            if not line or (comments and line.startswith(comments)):
                continue
            where = f"{label}, line {number}"
            if index < 0:  # the first line: a header, or the first values
                if delimiter is None and "," in line:
                    delimiter = ","
                fields = _split(line, delimiter)
                width = len(fields)
                if not all(_is_number(f) for f in fields):
                    header = fields
                    index, what = _column_index(column, header, width, where)
                    continue
                index, what = _column_index(column, None, width, where)
            fields = _split(line, delimiter)
            if len(fields) != width:
                kind = "the header has" if header is not None else "the first line has"
                raise ValueError(f"{where}: {len(fields)} fields where {kind} {width}")
            values.append(_number(fields[index], where + (f", column {what!r}" if width > 1 else "")))
    return np.asarray(values, dtype=np.float64)
