"""The package as Python users meet it: version, signatures and stubs, documentation,
Result's dict, repr, equality and pickling, and import from an unrelated folder."""
import ast
import inspect
import json
import os
import pathlib
import pickle
import subprocess
import sys

import pytest

import upperlim

STUB = pathlib.Path(upperlim.__file__).with_name("_core.pyi")
EVENTS = [0.05, 0.3, 0.31, 0.8]


def test_version_is_the_project_version():
    expected = os.environ.get("UPPERLIM_PROJECT_VERSION")
    if not expected:
        pytest.skip("UPPERLIM_PROJECT_VERSION is not set")
    assert upperlim.__version__ == expected


def test_upper_limit_has_a_real_signature():
    sig = inspect.signature(upperlim.upper_limit)
    kinds = {n: p.kind for n, p in sig.parameters.items()}
    defaults = {n: p.default for n, p in sig.parameters.items()}
    assert list(sig.parameters) == ["fractions", "cl", "ifmin", "fmin", "mub", "background", "tables", "svg"]
    assert kinds["fractions"] == inspect.Parameter.POSITIONAL_OR_KEYWORD
    assert all(k == inspect.Parameter.KEYWORD_ONLY for n, k in kinds.items() if n != "fractions")
    assert defaults == {"fractions": inspect.Parameter.empty, "cl": 0.9, "ifmin": None, "fmin": None, "mub": 0.0,
                        "background": None, "tables": None, "svg": None}


def stub_tree():
    return ast.parse(STUB.read_text())


def test_stub_functions_match_the_runtime_signatures():
    funcs = {n.name: n for n in stub_tree().body if isinstance(n, ast.FunctionDef)}
    assert "upper_limit" in funcs
    for name, node in funcs.items():
        if name.startswith("_"):
            continue
        runtime = inspect.signature(getattr(upperlim, name))
        a = node.args
        stub_params = [(x.arg, "positional") for x in a.posonlyargs + a.args] + [(x.arg, "keyword") for x in a.kwonlyargs]
        run_params = [(n, "keyword" if p.kind == inspect.Parameter.KEYWORD_ONLY else "positional")
                      for n, p in runtime.parameters.items()]
        assert stub_params == run_params, name
        stub_defaults = [ast.literal_eval(d) if d is not None else inspect.Parameter.empty
                         for d in ([None] * (len(a.args) - len(a.defaults)) + a.defaults + a.kw_defaults)]
        assert stub_defaults == [p.default for p in runtime.parameters.values()], name


def test_stub_result_lists_every_field_and_method():
    cls = next(n for n in stub_tree().body if isinstance(n, ast.ClassDef) and n.name == "Result")
    props = [f.name for f in cls.body if isinstance(f, ast.FunctionDef)
             and any(isinstance(d, ast.Name) and d.id == "property" for d in f.decorator_list)]
    r = upperlim.upper_limit([])
    assert sorted(props) == sorted(r.to_dict())
    for f in cls.body:
        if isinstance(f, ast.FunctionDef):
            assert hasattr(upperlim.Result, f.name), f.name


def test_every_public_name_has_a_docstring():
    assert upperlim.__doc__ and upperlim.upper_limit.__doc__
    for exc in (upperlim.TableError, upperlim.LibraryStop):
        assert issubclass(exc, RuntimeError) and exc.__doc__ and exc.__module__ == "upperlim"
    assert upperlim.Result.__doc__ and upperlim.Result.to_dict.__doc__
    for field in upperlim.upper_limit([]).to_dict():
        doc = getattr(upperlim.Result, field).__doc__
        assert doc and len(doc) > 10, field


def test_to_dict_repr_equality_and_pickling(tables):
    r = upperlim.upper_limit(EVENTS, cl=0.95, fmin=0.1, tables=tables)
    d = r.to_dict()
    assert list(d) == ["limit", "cl", "ifmin", "fmin", "known_background", "n_events", "status", "valid", "flags", "endpoints",
                       "interval", "extra_roots", "warnings", "messages"]
    assert tuple(d) == upperlim.RESULT_FIELDS
    assert all(d[k] == getattr(r, k) for k in d)
    # The repr is every field as name=repr(value), in that order.
    assert repr(r) == "upperlim.Result(" + ", ".join(f"{k}={v!r}" for k, v in d.items()) + ")"
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(r, protocol=protocol))
        assert type(back) is upperlim.Result and back == r and back.to_dict() == d
    other = upperlim.upper_limit(EVENTS, cl=0.9, tables=tables)
    assert other != r and (r == "not a result") is False
    # The dict is plain data: JSON takes it as it is.
    assert json.loads(json.dumps(d))["limit"] == r.limit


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


def test_every_public_routine_has_a_signature_and_every_public_name_a_docstring():
    for name in upperlim.__all__:
        obj = getattr(upperlim, name)
        if callable(obj):
            assert obj.__doc__, name
        if inspect.isfunction(obj):
            inspect.signature(obj)  # raises when there is none
            assert obj.__module__ == "upperlim", name


def test_routines_without_a_hand_written_wrapper_get_the_extensions_signature():
    # The generic wrapping reads pybind11's signature line; on upper_limit it
    # must give what the hand-written wrapper declares.
    def shape(sig):
        return [(p.name, p.kind, p.default) for p in sig.parameters.values()]

    generic = upperlim._wrapped(upperlim._core.upper_limit)
    assert shape(inspect.signature(generic)) == shape(inspect.signature(upperlim.upper_limit))
    assert generic([], tables=None).limit == upperlim.upper_limit([]).limit


def test_every_stub_class_member_exists_at_run_time():
    classes = [n for n in stub_tree().body if isinstance(n, ast.ClassDef)]
    assert {c.name for c in classes} >= {"Result", "TableError", "LibraryStop", "BackgroundModel", "ExclusionCurve",
                                         "ExpectedLimits"}
    for cls in classes:
        runtime = getattr(upperlim, cls.name)
        for f in cls.body:
            if isinstance(f, ast.FunctionDef):
                assert hasattr(runtime, f.name), f"{cls.name}.{f.name}"
