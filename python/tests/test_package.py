"""The package as Python users meet it: version, signatures, documentation, every result type as data
(repr, dict, DataFrame, pickling, valid), and import from an unrelated folder."""
import dataclasses
import inspect
import json
import os
import pathlib
import pickle
import subprocess
import sys
import typing

import numpy as np
import pytest

import upperlim

EVENTS = [0.05, 0.3, 0.31, 0.8]


def test_version_is_the_project_version():
    expected = os.environ.get("UPPERLIM_PROJECT_VERSION")
    if not expected:
        pytest.skip("UPPERLIM_PROJECT_VERSION is not set")
    assert upperlim.__version__ == expected


SIGNATURES = {
    "upper_limit": ["fractions", "*", "cl", "ifmin", "fmin", "known_background", "known_background_fractions",
                    "tables", "svg"],
    "upper_limits": ["fraction_lists", "*", "offsets", "cl", "ifmin", "fmin", "known_background",
                     "known_background_fractions", "tables", "threads", "progress"],
    "exclusion_curve": ["events", "hypotheses", "*", "range", "cl", "ifmin", "fmin", "known_background",
                        "known_background_fractions", "tables", "threads", "background_model", "toys", "seed",
                        "keep_toys", "progress"],
    "expected_limits": ["background_model", "*", "toys", "seed", "signal", "cl", "ifmin", "fmin", "known_background",
                        "known_background_fractions", "tables", "threads", "progress"],
}


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_routines_have_real_signatures_with_type_hints_and_documented_arguments(name):
    func = getattr(upperlim, name)
    sig = inspect.signature(func)
    shown = []
    for p in sig.parameters.values():
        if p.kind == inspect.Parameter.KEYWORD_ONLY and "*" not in shown:
            shown.append("*")
        shown.append(p.name)
    assert shown == SIGNATURES[name]
    hints = typing.get_type_hints(func)
    assert set(hints) == set(sig.parameters) | {"return"}, name
    for p in sig.parameters.values():
        assert p.name in func.__doc__, (name, p.name)
    assert func.__module__.startswith("upperlim.") and func.__module__ != "upperlim._core"
    assert inspect.signature(upperlim.upper_limit).parameters["cl"].default == 0.9


def test_no_docstring_is_parsed_and_no_stub_kept_beside_the_package():
    package = pathlib.Path(upperlim.__file__).parent
    assert not list(package.glob("*.pyi"))
    for source in package.glob("*.py"):
        assert "import ast" not in source.read_text(), source.name


def test_every_public_name_has_a_docstring():
    assert upperlim.__doc__
    for name in upperlim.__all__:
        obj = getattr(upperlim, name)
        if callable(obj):
            assert obj.__doc__ and len(obj.__doc__) > 20, name
    for exc in (upperlim.TableError, upperlim.LibraryStop):
        assert issubclass(exc, RuntimeError) and exc.__doc__ and exc.__module__ == "upperlim"
    assert tuple(f.name for f in dataclasses.fields(upperlim.Result)) == upperlim.RESULT_FIELDS


def test_result_to_dict_repr_equality_and_pickling(tables):
    r = upperlim.upper_limit(EVENTS, cl=0.95, fmin=0.1, tables=tables)
    d = r.to_dict()
    assert list(d) == ["limit", "cl", "ifmin", "fmin", "known_background", "n_events", "status", "valid", "flags",
                       "endpoints", "interval", "extra_roots", "warnings", "messages"]
    assert tuple(d) == upperlim.RESULT_FIELDS
    assert all(d[k] == getattr(r, k) for k in d)
    text = repr(r)
    assert text.startswith("upperlim.Result(limit=") and f"{r.limit:.6g}" in text and "valid=True" in text
    assert "cl=0.95" in text and "fmin=0.1" in text and f"endpoints={r.endpoints!r}" in text
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(r, protocol=protocol))
        assert type(back) is upperlim.Result and back == r and back.to_dict() == d
    other = upperlim.upper_limit(EVENTS, cl=0.9, tables=tables)
    assert other != r and (r == "not a result") is False
    # The dict is plain data: JSON takes it as it is, and changing it leaves the result alone.
    assert json.loads(json.dumps(d))["limit"] == r.limit
    d["flags"]["search_failed"] = True
    assert r.flags["search_failed"] is False


def some_results(tables):
    """One of each result type."""
    batch = upperlim.upper_limits([EVENTS, [0.2, 0.9], []], tables=tables)
    hyps = [dict(name=f"s{k}", cdf=([0.0, 10.0], [0.0, 1.0]), parameter=float(k), events_per_unit=2.0 * k)
            for k in (1, 2)]
    bg = upperlim.BackgroundModel(3.0, range=(0.0, 10.0))
    curve = upperlim.exclusion_curve([1.0, 4.0, 7.5], hyps, tables=tables, background_model=bg, toys=30, seed=2)
    expected = upperlim.expected_limits(upperlim.BackgroundModel(2.0), toys=40, seed=3, tables=tables)
    return {"result": batch[0], "batch": batch, "curve": curve, "expected": expected}


def test_every_result_type_pickles_compares_shows_what_matters_and_says_valid(tables):
    results = some_results(tables)
    for name, x in results.items():
        for protocol in (0, pickle.HIGHEST_PROTOCOL):
            back = pickle.loads(pickle.dumps(x, protocol=protocol))
            assert type(back) is type(x) and back == x, name
            assert json.dumps(back.to_dict()) == json.dumps(x.to_dict()), name
        json.dumps(x.to_dict())  # plain data
        assert np.all(x.valid), name
    b = results["batch"]
    assert repr(b).startswith("upperlim.UpperLimits(3 limits, 3 valid, cl=0.9, fmin=0.0; limits from")
    assert [r["limit"] for r in b.to_dict()["results"]] == list(b.limits)
    c = results["curve"]
    assert repr(c).startswith("upperlim.ExclusionCurve(2 hypotheses, 2 valid, 3 events, cl=0.9, fmin=0.0")
    assert "expected from 30 toys" in repr(c)
    rows = c.to_dict()["hypotheses"]
    assert [r["hypothesis"] for r in rows] == ["s1", "s2"] and rows[1]["events_per_unit"] == 4.0
    assert rows[1]["expected"]["median"] == c.expected.median[1] and rows[1]["expected"]["toys"] == 30
    assert c[1] == upperlim.upper_limit(np.array([1.0, 4.0, 7.5]) / 10.0, tables=tables)
    e = results["expected"]
    assert repr(e).startswith(f"upperlim.ExpectedLimits(median {e.median:.6g}, 68 % band")
    assert "40 toys, seed 3, background 2 (uniform)" in repr(e)


def test_every_result_type_gives_a_dataframe_when_pandas_is_installed(tables):
    pd = pytest.importorskip("pandas")
    results = some_results(tables)
    r = results["result"].to_dataframe()
    assert len(r) == 1 and r["limit"][0] == results["result"].limit and "flag_search_failed" in r
    b = results["batch"].to_dataframe()
    np.testing.assert_array_equal(b["limit"], results["batch"].limits)
    c = results["curve"]
    frame = c.to_dataframe()
    assert list(frame["name"]) == c.names
    np.testing.assert_array_equal(frame["expected_q0.5"], c.expected.scaled_quantiles[:, 2])
    e = results["expected"].to_dataframe()
    np.testing.assert_array_equal(e["quantile"], results["expected"].quantiles)
    assert isinstance(e, pd.DataFrame)


def test_to_dataframe_without_pandas_says_how_to_get_it(tables):
    code = ("import sys; sys.modules['pandas'] = None\n"
            "import upperlim\n"
            "try:\n"
            f"    upperlim.upper_limit([0.5], tables={str(tables)!r}).to_dataframe()\n"
            "except ImportError as e:\n"
            "    print(e)\n")
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout
    assert "to_dataframe() needs pandas, which is not installed (Debian package python3-pandas" in out


def test_extra_roots_empty_when_the_scan_found_one_crossing(tables):
    for events in ([], EVENTS, [0.5]):
        r = upperlim.upper_limit(events, tables=tables)
        assert not r.flags["multiple_roots"]
        assert r.extra_roots == ()


def test_import_from_an_unrelated_folder_finds_the_installed_tables(tmp_path):
    # Only the package's own tables: no tables in the working directory, no
    # UPPERLIM_TABLES; the result equals the option program's on the shipped tables.
    package_parent = str(pathlib.Path(upperlim.__file__).parent.parent)
    env = {k: v for k, v in os.environ.items() if k != "UPPERLIM_TABLES"}
    env.update(PYTHONPATH=package_parent, UPPERLIM_VERBOSE="1")
    out = subprocess.run([sys.executable, "-c", "import upperlim; print(repr(upperlim.upper_limit([0.3, 0.6]).limit))"],
                         cwd=tmp_path, env=env, check=True, capture_output=True, text=True)
    tables_dir = pathlib.Path(upperlim.__file__).parent / "tables"
    assert f"taken from {tables_dir}" in out.stderr
    limit = float(out.stdout)
    cli = os.environ.get("UPPERLIM_CLI")
    if cli:
        events = tmp_path / "events.txt"
        events.write_text("0.3\n0.6\n")
        d = json.loads(subprocess.run([cli, "--tables", str(tables_dir), "--events-format", "list", "--output", "json",
                                       str(events)], check=True, capture_output=True, text=True).stdout)
        assert limit == d["limit"]
