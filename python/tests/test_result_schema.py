"""Python's Result and the option program's JSON line of the same run: the same field names, in the
same order, with the same values, over runs that reach every form of a result (docs/results.md)."""
import hashlib
import json
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import upperlim

SHIPPED = pathlib.Path(upperlim.__file__).parent / "tables"


def example_events():
    """The events of the bundled examples/ULinput, as the option program reads them."""
    source = pathlib.Path(os.environ.get("UPPERLIM_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
    lines = (source / "examples" / "ULinput").read_text().splitlines()[3:]
    return [float(v) for v in lines]


@pytest.fixture(scope="module")
def failing_tables(tmp_path_factory):
    """Synthetic tables whose critical value is 1 everywhere: no crossing, every root search fails."""
    d = tmp_path_factory.mktemp("critical_one")
    subprocess.run([os.environ["UPPERLIM_WRITE_TABLES"], str(d), "--critical", "1"], check=True)
    return d


@pytest.fixture(scope="module")
def quick_tables(tmp_path_factory):
    """The shipped tables under a manifest that says they were made with --quick."""
    d = tmp_path_factory.mktemp("quick")
    lines = []
    for f in sorted(SHIPPED.glob("*.txt")):
        if f.name == "MANIFEST.txt":
            continue
        shutil.copy(f, d / f.name)
        digest = hashlib.sha256(f.read_bytes()).hexdigest()
        lines.append(f"{f.name} sha256={digest} stage=test mode=quick seed=1 experiments=10 generator=test version=0\n")
    (d / "MANIFEST.txt").write_text("".join(lines))
    return d


# name, events, settings, the tables ("shipped", "failing", "quick"), the status bits the run must show
RUNS = [
    ("signal_only", [0.05, 0.3, 0.31, 0.8], dict(cl=0.9), "shipped", 0),
    ("known_background", [0.05, 0.3, 0.31, 0.8],
     dict(cl=0.95, fmin=0.05, known_background=1.5, known_background_fractions=[0.1, 0.35, 0.4, 0.9]), "shipped", 0),
    ("background_only", [0.05, 0.3, 0.31, 0.8],
     dict(known_background=10.0, known_background_fractions=list(np.linspace(0.2, 0.7, 4))), "shipped", 192),
    ("multiple_roots", [0.0216, 0.2169, 0.3757], dict(cl=0.8), "shipped", 256),
    ("moved_limit", "example", dict(), "shipped", 512),
    ("failed_search", [0.1, 0.4, 0.5], dict(), "failing", 64),
    ("no_events", [], dict(cl=0.995, ifmin=7), "shipped", 0),
    ("many_events", list(np.sort(np.random.default_rng(3).random(300))), dict(fmin=0.01), "shipped", 0),
    ("quick_tables", [0.05, 0.3, 0.31, 0.8], dict(cl=0.85), "quick", 0),
]


def cli_json(tmp_path, events, settings, tables, extra=()):
    cli = os.environ.get("UPPERLIM_CLI")
    if not cli:
        pytest.skip("UPPERLIM_CLI is not set")
    ev = tmp_path / "events.txt"
    ev.write_text("".join(f"{v!r}\n" for v in events))
    args = [cli, "--tables", str(tables), "--events-format", "list", "--output", "json", *extra, str(ev)]
    for key, option in (("cl", "--cl"), ("fmin", "--fmin"), ("ifmin", "--ifmin"), ("known_background", "--known-background")):
        if key in settings:
            args += [option, repr(settings[key])]
    if "known_background_fractions" in settings:
        bg = tmp_path / "background.txt"
        bg.write_text("".join(f"{v!r}\n" for v in settings["known_background_fractions"]))
        args += ["--known-background-fractions", str(bg), "--known-background-format", "list"]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    lines = out.splitlines()
    assert len(lines) == (2 if extra else 1), out
    # Keep the order of the fields as written.
    parsed = [json.loads(l, object_pairs_hook=lambda pairs: pairs) for l in lines]
    return parsed if extra else parsed[0]


def as_json(value):
    """A Python field as JSON would hold it (tuples are arrays, dicts keep their order)."""
    if isinstance(value, dict):
        return [(k, as_json(v)) for k, v in value.items()]
    if isinstance(value, (tuple, list)):
        return [as_json(v) for v in value]
    return value


@pytest.mark.parametrize("name,events,settings,which,bits", RUNS, ids=[r[0] for r in RUNS])
def test_python_and_json_give_every_field_the_same_name_and_value(name, events, settings, which, bits, tmp_path,
                                                                  failing_tables, quick_tables):
    tables = {"shipped": SHIPPED, "failing": failing_tables, "quick": quick_tables}[which]
    if events == "example":
        events = example_events()
    r = upperlim.upper_limit(events, tables=tables, **settings)
    assert (r.status & bits) == bits and (bits != 0 or (r.status & (64 | 128 | 256 | 512)) == 0), r
    line = cli_json(tmp_path, events, settings, tables)
    keys = [k for k, _ in line]
    assert keys[:2] == ["version", "schema_version"]
    assert tuple(keys[2:2 + len(upperlim.RESULT_FIELDS)]) == upperlim.RESULT_FIELDS
    fields = dict(line)
    py = r.to_dict()
    assert tuple(py) == upperlim.RESULT_FIELDS
    for k in upperlim.RESULT_FIELDS:
        # The same value, and the same text (the bits of every number).
        assert as_json(py[k]) == fields[k], k
        assert json.dumps(as_json(py[k])) == json.dumps(fields[k]), k


def test_the_runs_reach_every_form(failing_tables, quick_tables):
    """What the table of runs stands for: each form a field can take is met."""
    results = {}
    for name, events, settings, which, _ in RUNS:
        tables = {"shipped": SHIPPED, "failing": failing_tables, "quick": quick_tables}[which]
        results[name] = upperlim.upper_limit(example_events() if events == "example" else events, tables=tables,
                                             **settings)
    assert results["background_only"].endpoints is None and results["background_only"].valid
    assert results["background_only"].limit == 0.0
    assert not results["failed_search"].valid and results["failed_search"].messages
    for name in ("multiple_roots", "moved_limit"):
        assert len(results[name].extra_roots) == 2, name
    assert results["signal_only"].extra_roots == () and results["no_events"].endpoints == (0, 0)
    assert results["known_background"].fmin == 0.05 and results["known_background"].known_background == 1.5
    assert results["no_events"].fmin == 0.5 and results["no_events"].cl == 0.995
    assert [w["kind"] for w in results["quick_tables"].warnings] == ["quick_tables"]
    assert results["signal_only"].warnings == []


# The second case spans more than one block of toys (the toys are made a few thousand at a time).
@pytest.mark.parametrize("cl,ifmin,toys", [(0.9, 1, 60), (0.95, 4, 9000)])
def test_expected_limits_and_the_option_programs_expected_object_agree_field_by_field(tmp_path, cl, ifmin, toys):
    _, expected_line = cli_json(tmp_path, [0.2, 0.6], dict(cl=cl, ifmin=ifmin), SHIPPED,
                                extra=("--toys", str(toys), "--background-model", "2.5", "--seed", "17"))
    json_expected = dict(dict(expected_line)["expected"])
    e = upperlim.expected_limits(upperlim.BackgroundModel(2.5), toys=toys, seed=17, cl=cl, ifmin=ifmin,
                                 tables=SHIPPED)
    py = e.to_dict()
    assert list(py) == list(json_expected) + ["limits"]
    for k, v in json_expected.items():
        assert json.dumps(py[k]) == json.dumps(v), k
    assert py["cl"] == cl and py["ifmin"] == ifmin and py["shape"] == "uniform" and py["error_method"]
