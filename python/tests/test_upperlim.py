"""The Python module upperlim against closed forms, the option program, and its argument checks."""
import json
import math
import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import upperlim

EVENTS = [0.05, 0.3, 0.31, 0.8]


@pytest.mark.parametrize("cl", [0.8, 0.9, 0.95, 0.995])
def test_no_events_gives_the_closed_form(tables, cl):
    r = upperlim.upper_limit([], cl=cl, tables=tables)
    assert r.limit == pytest.approx(math.log(1.0 / (1.0 - cl)), rel=1e-15)
    assert r.status == 0 and r.endpoints == (0, 0) and r.n_events == 0
    assert not any(r.flags.values())


def test_every_kind_of_sequence_gives_the_same_result(tables):
    ref = upperlim.upper_limit(EVENTS, cl=0.95, ifmin=5, tables=tables)
    assert ref.n_events == 4 and ref.interval is not None
    for seq in (tuple(EVENTS), np.array(EVENTS), np.array(EVENTS)[::1], iter(EVENTS)):
        r = upperlim.upper_limit(seq, cl=0.95, fmin=0.1, tables=tables)
        assert (r.limit, r.status, r.endpoints, r.extra_roots) == (ref.limit, ref.status, ref.endpoints, ref.extra_roots)
    assert ref.ifmin == 5 and ref.fmin == pytest.approx(0.1, rel=1e-7)


def test_same_limit_as_the_option_program(tables, tmp_path):
    cli = os.environ.get("UPPERLIM_CLI")
    if not cli:
        pytest.skip("UPPERLIM_CLI is not set")
    events = tmp_path / "events.txt"
    events.write_text("".join(f"{v!r}\n" for v in EVENTS))
    out = subprocess.run([cli, "--tables", str(tables), "--events-format", "list", "--cl", "0.85",
                          "--output", "json", str(events)], check=True, capture_output=True, text=True).stdout
    d = json.loads(out)
    r = upperlim.upper_limit(EVENTS, cl=0.85, tables=tables)
    assert r.limit == d["limit"] and r.status == d["status"] and list(r.endpoints) == d["endpoints"]
    assert r.flags == d["flags"]


def test_background_alone_excluded_leaves_no_interval(tables):
    # A call with an interval first: the next call must not report its endpoints.
    assert upperlim.upper_limit(EVENTS, tables=tables).endpoints is not None
    r = upperlim.upper_limit(EVENTS, mub=10.0, background=np.linspace(0.2, 0.7, 4), tables=tables)
    assert r.limit == 0.0 and r.status == 192
    assert r.flags["background_only"] and not r.flags["search_failed"]
    assert r.endpoints is None and r.interval is None


BAD = [
    (dict(cl=0.7999), ValueError, r"^cl: the confidence level 0\.7999 lies outside the accepted range 0\.8 to 0\.995$"),
    (dict(cl=float("nan")), ValueError, r"^cl: .* lies outside the accepted range 0\.8 to 0\.995$"),
    (dict(ifmin=0), ValueError, r"^ifmin: Ifmin 0 lies outside the accepted range 1 to 7$"),
    (dict(ifmin=2**70), ValueError, r"^ifmin: Ifmin 1180591620717411303424 lies outside the accepted range 1 to 7$"),
    (dict(ifmin=2.0), TypeError, r"^ifmin: an integer from 1 to 7 is expected$"),
    (dict(fmin=0.3), ValueError, r"^fmin: the minimum interval fraction 0\.3 is not one of the accepted values"),
    (dict(ifmin=2, fmin=0.01), ValueError, r"^give either ifmin or fmin, not both$"),
    (dict(mub=-1.0), ValueError, r"^mub: the known background -1 must be a finite number of at least 0$"),
    (dict(mub=math.inf), ValueError, r"^mub: the known background inf must be a finite number of at least 0$"),
    (dict(mub=1.0), ValueError, r"^background: a known background needs its cumulative fraction at each event"),
    (dict(mub=1.0, background=[0.1, 0.2]), ValueError, r"^background: 2 background fractions for 4 events"),
    (dict(mub=1.0, background=[0.1, 0.2, 0.1, 0.3]), ValueError, r"^background\[2\] = 0\.1 is below the one before it"),
    (dict(background=[0.1, 0.2, 0.3, 0.4]), ValueError, r"^background: background fractions were given with no known"),
    (dict(fractions=[0.3, 0.2]), ValueError, r"^fractions\[1\] = 0\.2 is below the one before it \(0\.3\)"),
    (dict(fractions=[0.5, 1.5]), ValueError, r"^fractions\[1\] = 1\.5 lies outside the range 0 to 1$"),
    (dict(fractions=np.array([0.1, np.nan])), ValueError, r"^fractions\[1\] = nan is not a finite number$"),
    (dict(fractions=np.zeros((2, 2))), ValueError, r"^fractions: a one-dimensional array is expected"),
    (dict(fractions="0.1 0.2"), TypeError, r"^fractions: .* not a string$"),
    (dict(fractions=[0.1, None]), TypeError, r"^fractions\[1\] is not a number: None$"),
    (dict(fractions=np.full(600000, 0.5)), ValueError, r"^fractions: 600000 events; at most 599999 are accepted$"),
    (dict(tables="/nonexistent/tables"), ValueError, r"^tables: /nonexistent/tables is not a directory$"),
]


@pytest.mark.parametrize("kwargs,error,message", BAD)
def test_bad_arguments_raise_and_leave_the_interpreter_running(tables, kwargs, error, message):
    args = dict(fractions=EVENTS, tables=tables)
    args.update(kwargs)
    with pytest.raises(error, match=message):
        upperlim.upper_limit(args.pop("fractions"), **args)
    assert upperlim.upper_limit([], tables=tables).limit == pytest.approx(math.log(10.0), rel=1e-15)


def test_bad_table_file_raises_table_error_and_good_tables_work_after(tables, tmp_path):
    broken = tmp_path / "broken"
    shutil.copytree(tables, broken)
    (broken / "CMaxf.txt").write_text("  40   7\nnot a number\n")
    with pytest.raises(upperlim.TableError, match=r"CMaxf\.txt, line 2"):
        upperlim.upper_limit(EVENTS, tables=broken)
    with pytest.raises(ValueError, match=r"^tables: .* holds no table file CLtable\.txt"):
        (broken / "CLtable.txt").unlink()
        upperlim.upper_limit(EVENTS, tables=broken)
    assert upperlim.upper_limit(EVENTS, tables=tables).n_events == 4


def test_picture_on_request(tables, tmp_path):
    svg = tmp_path / "result.svg"
    upperlim.upper_limit(EVENTS, tables=tables, svg=svg)
    text = svg.read_text()
    assert text.startswith("<?xml") and "<polyline" in text and text.rstrip().endswith("</svg>")


def random_lists(count, seed, n_max):
    rng = np.random.default_rng(seed)
    return [np.sort(rng.random(int(rng.integers(0, n_max + 1)))) for _ in range(count)]


@pytest.mark.parametrize("threads", [None, 1, 3])
def test_batch_gives_the_results_of_single_calls(tables, threads):
    lists = random_lists(60, 5, 120)
    batch = upperlim.upper_limits(lists, cl=0.9, tables=tables, threads=threads)
    assert len(batch) == len(lists)
    for events, r in zip(lists, batch):
        one = upperlim.upper_limit(events, cl=0.9, tables=tables)
        assert (r.limit, r.status, r.endpoints, r.extra_roots, r.messages) == \
            (one.limit, one.status, one.endpoints, one.extra_roots, one.messages)


def test_batch_with_known_backgrounds(tables):
    lists = random_lists(10, 6, 40)
    bgs = [np.clip(l * 1.3 - 0.1, 0.0, 1.0) for l in lists]
    batch = upperlim.upper_limits(lists, mub=1.5, backgrounds=bgs, tables=tables, threads=2)
    for events, bg, r in zip(lists, bgs, batch):
        assert r.limit == upperlim.upper_limit(events, mub=1.5, background=bg, tables=tables).limit


def test_batch_reports_the_first_bad_list(tables):
    with pytest.raises(ValueError, match=r"^fractions\[1\] = 0\.2 is below the one before it"):
        upperlim.upper_limits([EVENTS, [0.3, 0.2], [0.5, 0.1]], tables=tables, threads=2)
    with pytest.raises(ValueError, match=r"^threads: 0 lies outside"):
        upperlim.upper_limits([EVENTS], tables=tables, threads=0)
    with pytest.raises(ValueError, match=r"^backgrounds: one background list per event list"):
        upperlim.upper_limits([EVENTS, EVENTS], mub=1.0, backgrounds=[EVENTS], tables=tables)


def test_the_interpreter_runs_while_limits_are_computed(tables):
    # With the lock held for the whole computation the main thread could not
    # run a single step until the worker is done; with it released it keeps
    # counting while the worker computes.
    import threading
    lists = random_lists(400, 7, 400)
    done = threading.Event()
    result = []

    def work():
        result.append(upperlim.upper_limits(lists, tables=tables, threads=1))
        done.set()

    worker = threading.Thread(target=work)
    steps = 0
    worker.start()
    while not done.is_set():
        steps += 1
        done.wait(0.001)
    worker.join()
    assert len(result[0]) == len(lists)
    assert steps > 5, "the main thread made no progress while the limits were computed"


def test_table_copied_over_another_is_refused_naming_file_and_line(tables, tmp_path):
    mixed = tmp_path / "mixed"
    shutil.copytree(tables, mixed)
    shutil.copyfile(mixed / "y_vs_CLf.txt", mixed / "ymintable.txt")
    with pytest.raises(upperlim.TableError, match=r"ymintable\.txt, line \d+"):
        upperlim.upper_limit(EVENTS, tables=mixed)
    with pytest.raises(upperlim.TableError, match=r"ymintable\.txt, line \d+"):
        upperlim.upper_limits([EVENTS, EVENTS], tables=mixed, threads=2)


def test_results_carry_the_warnings_of_loading_the_tables(tables, tmp_path):
    # A set whose manifest says it was made with --quick: every result says so,
    # also after the tables were loaded once (they are kept for the process),
    # as a warning of its kind naming a file of the set.
    import hashlib

    quick = tmp_path / "quick"
    shutil.copytree(tables, quick)
    lines = []
    for name in sorted(p.name for p in quick.iterdir() if p.suffix == ".txt"):
        digest = hashlib.sha256((quick / name).read_bytes()).hexdigest()
        lines.append(f"{name} sha256={digest} stage=test mode=quick seed=1 experiments=10 generator=test version=0\n")
    (quick / "MANIFEST.txt").write_text("".join(lines))
    for _ in range(2):
        r = upperlim.upper_limit(EVENTS, tables=quick)
        assert len(r.warnings) == 1, r.warnings
        w = r.warnings[0]
        assert w["kind"] == "quick_tables" and pathlib.Path(w["file"]).parent == quick
        assert "were made with --quick" in w["message"] and str(quick) in w["message"]
        assert r.messages == [] and r.valid
    batch = upperlim.upper_limits([EVENTS, EVENTS], tables=quick, threads=2)
    assert all(b.warnings == r.warnings for b in batch)
    # Tables no manifest vouches for give no such warning unless they differ.
    assert upperlim.upper_limit(EVENTS, tables=tables).warnings == []
