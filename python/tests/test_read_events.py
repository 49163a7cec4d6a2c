"""read_events: the files analyses write, and a clear message naming file and line for each thing wrong."""
import io
import sys

import numpy as np
import pytest

import upperlim

ENERGIES = [3.25, 0.4, 12.0, 1e-3]

# (file name, contents, column): each holds ENERGIES in the column asked for.
GOOD = {
    "csv with header": ("events.csv", "run,energy,weight\n7,3.25,1\n7,0.4,1\n8,12.0,2\n8,1e-3,1\n", "energy"),
    "csv column by number": ("events.csv", "run,energy\n7,3.25\n7,0.4\n8,12.0\n8,1e-3\n", 1),
    "csv spaces after commas": ("events.csv", "run, energy\n7, 3.25\n7, 0.4\n8, 12.0\n8, 1e-3\n", "energy"),
    "whitespace with header": ("events.txt", "# a comment\nid  energy\n1\t3.25\n2   0.4\n\n3 12.0\n4 1e-3\n", "energy"),
    "single named column": ("events.txt", "energy\n3.25\n0.4\n12.0\n1e-3\n", None),
    "one number a line": ("events.txt", "# keV\n3.25\n0.4\n\n12.0\n1e-3\n", None),
    "columns without header by number": ("events.dat", "1 3.25\n2 0.4\n3 12.0\n4 1e-3\n", 1),
    "no final newline, CRLF": ("events.txt", "energy\r\n3.25\r\n0.4\r\n12.0\r\n1e-3", None),
}


@pytest.mark.parametrize("name", GOOD)
def test_each_text_form_gives_the_column_as_float64(tmp_path, name):
    file, text, column = GOOD[name]
    path = tmp_path / file
    path.write_bytes(text.encode())
    a = upperlim.read_events(path, column)
    assert a.dtype == np.float64 and a.ndim == 1
    np.testing.assert_array_equal(a, ENERGIES)
    # The same through a str path.
    np.testing.assert_array_equal(upperlim.read_events(str(path), column), ENERGIES)


def test_npy_plain_two_dimensional_and_structured(tmp_path):
    np.save(tmp_path / "plain.npy", np.array(ENERGIES))
    np.testing.assert_array_equal(upperlim.read_events(tmp_path / "plain.npy"), ENERGIES)
    np.save(tmp_path / "single.npy", np.array(ENERGIES, dtype=np.float32))
    np.testing.assert_array_equal(upperlim.read_events(tmp_path / "single.npy"), np.float32(ENERGIES))
    np.save(tmp_path / "ints.npy", np.array([3, 1, 2], dtype=np.int32))
    assert upperlim.read_events(tmp_path / "ints.npy").dtype == np.float64
    np.save(tmp_path / "table.npy", np.column_stack([np.arange(4.0), ENERGIES]))
    np.testing.assert_array_equal(upperlim.read_events(tmp_path / "table.npy", 1), ENERGIES)
    rec = np.zeros(4, dtype=[("run", "i4"), ("energy", "f8")])
    rec["energy"] = ENERGIES
    np.save(tmp_path / "rec.npy", rec)
    np.testing.assert_array_equal(upperlim.read_events(tmp_path / "rec.npy", "energy"), ENERGIES)
    with pytest.raises(ValueError, match=r"rec\.npy: no column 'E' \(the fields are run, energy\)"):
        upperlim.read_events(tmp_path / "rec.npy", "E")
    with pytest.raises(ValueError, match=r"rec\.npy: the array has the fields run, energy; name one with column="):
        upperlim.read_events(tmp_path / "rec.npy")
    with pytest.raises(ValueError, match=r"table\.npy: a one-dimensional array is expected; this one has shape \(4, 2\)"):
        upperlim.read_events(tmp_path / "table.npy")
    np.save(tmp_path / "nan.npy", np.array([1.0, np.inf, 2.0]))
    with pytest.raises(ValueError, match=r"nan\.npy, element 1: inf is not a finite number"):
        upperlim.read_events(tmp_path / "nan.npy")


def test_stdin_is_read_for_a_dash(monkeypatch):
    monkeypatch.setattr(sys, "stdin", io.StringIO("energy\n3.25\n0.4\n"))
    np.testing.assert_array_equal(upperlim.read_events("-"), [3.25, 0.4])


# (contents, column, the message expected): the file name is prefixed to each.
BAD = {
    "not a number": ("energy\n3.25\nabc\n", None, r", line 3: 'abc' is not a number"),
    "not a number in a named column": ("run,energy\n1,3.25\n2,x7\n", "energy", r", line 3, column 'energy': 'x7' is not a number"),
    "nan": ("# c\n3.25\nnan\n", None, r", line 3: nan is not a finite number"),
    "inf": ("a b\n1 2\n3 -inf\n", "b", r", line 3, column 'b': -inf is not a finite number"),
    "missing column": ("run,energy\n1,2\n", "E", r", line 1: no column 'E' \(the columns are run, energy\)"),
    "column out of range": ("1 2\n3 4\n", 2, r", line 1: no column 2 \(there are 2, numbered from 0\)"),
    "name without header": ("1 2\n3 4\n", "energy", r", line 1: no header line naming the columns, so no column 'energy'"),
    "several columns, none named": ("run energy\n1 2\n", None, r", line 1: 2 columns \(run, energy\); name the one"),
    "short row": ("run,energy\n1,2\n3\n", "energy", r", line 3: 1 fields where the header has 2"),
    "long row without header": ("1\n2 3\n", None, r", line 2: 2 fields where the first line has 1"),
}


@pytest.mark.parametrize("name", BAD)
def test_each_fault_is_named_with_file_and_line(tmp_path, name):
    text, column, message = BAD[name]
    path = tmp_path / "events.csv"
    path.write_text(text)
    with pytest.raises(ValueError, match="^" + str(path).replace(".", r"\.") + message):
        upperlim.read_events(path, column)


def test_a_missing_file_raises_oserror_with_its_name(tmp_path):
    with pytest.raises(FileNotFoundError, match="nothing.txt"):
        upperlim.read_events(tmp_path / "nothing.txt")


def test_read_events_feeds_a_curve(tables, tmp_path):
    # What read_events returns is what exclusion_curve takes, with the same limits as the values themselves.
    path = tmp_path / "events.csv"
    path.write_text("energy\n" + "".join(f"{e}\n" for e in ENERGIES))
    hyp = [dict(cdf=lambda e: np.asarray(e) / 15.0, range=(0.0, 15.0))]
    a = upperlim.exclusion_curve(upperlim.read_events(path), hyp, tables=tables)
    b = upperlim.exclusion_curve(ENERGIES, hyp, tables=tables)
    assert a.limit[0] == b.limit[0]
