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
    r = upperlim.upper_limit(EVENTS, known_background=10.0, known_background_fractions=np.linspace(0.2, 0.7, 4),
                             tables=tables)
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
    (dict(known_background=-1.0), ValueError,
     r"^known_background: the known background -1 must be a finite number of at least 0$"),
    (dict(known_background=math.inf), ValueError,
     r"^known_background: the known background inf must be a finite number of at least 0$"),
    (dict(known_background=1.0), ValueError,
     r"^known_background_fractions: a known background needs its cumulative fraction at each event"),
    (dict(known_background=1.0, known_background_fractions=[0.1, 0.2]), ValueError,
     r"^known_background_fractions: 2 background fractions for 4 events"),
    (dict(known_background=1.0, known_background_fractions=[0.1, 0.2, 0.1, 0.3]), ValueError,
     r"^known_background_fractions\[2\] = 0\.1 is below the one before it"),
    (dict(known_background_fractions=[0.1, 0.2, 0.3, 0.4]), ValueError,
     r"^known_background_fractions: background fractions were given with no known"),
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
    (broken / "CLtable.txt").unlink()
    for call in (lambda: upperlim.upper_limit(EVENTS, tables=broken),
                 lambda: upperlim.upper_limits([EVENTS], tables=broken),
                 lambda: upperlim.exclusion_curve([1.0], [dict(cdf=([0.0, 2.0], [0.0, 1.0]))], tables=broken)):
        with pytest.raises(upperlim.TableError, match=r"^tables: .* holds no table file CLtable\.txt"):
            call()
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
    assert batch.limits.dtype == np.float64 and batch.status.dtype == np.int64 and batch.valid.dtype == bool
    for i, (events, r) in enumerate(zip(lists, batch)):
        one = upperlim.upper_limit(events, cl=0.9, tables=tables)
        assert r == one
        assert (batch.limits[i], batch.status[i], batch.valid[i], batch.n_events[i]) == \
            (one.limit, one.status, one.valid, one.n_events)
    assert batch[-1] == batch[len(lists) - 1] and batch[2:4] == [batch[2], batch[3]]
    with pytest.raises(IndexError):
        batch[len(lists)]


def test_lists_as_python_lists_arrays_of_any_dtype_and_one_flat_array_give_the_same_limits(tables):
    lists = random_lists(40, 9, 60)
    ref = upperlim.upper_limits(lists, tables=tables, fmin=0.05)
    flat = np.concatenate(lists)
    offsets = np.concatenate([[0], np.cumsum([len(l) for l in lists])])
    forms = [[list(map(float, l)) for l in lists], [l.astype(np.longdouble) for l in lists],
             [np.asfortranarray(l) for l in lists], [l[::-1][::-1] for l in lists]]
    for form in forms:
        np.testing.assert_array_equal(upperlim.upper_limits(form, tables=tables, fmin=0.05).limits, ref.limits)
    for off in (offsets, list(map(int, offsets)), offsets.astype(np.int32)):
        b = upperlim.upper_limits(flat, offsets=off, tables=tables, fmin=0.05)
        np.testing.assert_array_equal(b.limits, ref.limits)
        np.testing.assert_array_equal(b.status, ref.status)
        assert list(b) == list(ref)
    # A strided view is read as its values, not as the memory under it.
    wide = np.zeros((len(flat), 2))
    wide[:, 0] = flat
    np.testing.assert_array_equal(upperlim.upper_limits(wide[:, 0], offsets=offsets, tables=tables,
                                                        fmin=0.05).limits, ref.limits)
    with pytest.raises(ValueError, match=r"^offsets: the first offset must be 0 and the last"):
        upperlim.upper_limits(flat, offsets=offsets[:-1], tables=tables)
    with pytest.raises(ValueError, match=r"^offsets\[2\] = 0 is below the one before it"):
        upperlim.upper_limits(flat, offsets=[0, 3, 0, len(flat)], tables=tables)


def test_batch_with_known_backgrounds(tables):
    lists = random_lists(10, 6, 40)
    bgs = [np.clip(l * 1.3 - 0.1, 0.0, 1.0) for l in lists]
    batch = upperlim.upper_limits(lists, known_background=1.5, known_background_fractions=bgs, tables=tables,
                                  threads=2)
    for events, bg, r in zip(lists, bgs, batch):
        assert r == upperlim.upper_limit(events, known_background=1.5, known_background_fractions=bg, tables=tables)
    offsets = np.concatenate([[0], np.cumsum([len(l) for l in lists])])
    flat = upperlim.upper_limits(np.concatenate(lists), offsets=offsets, known_background=1.5,
                                 known_background_fractions=np.concatenate(bgs), tables=tables)
    np.testing.assert_array_equal(flat.limits, batch.limits)
    assert batch.known_background == 1.5


def test_batch_names_the_index_of_the_first_bad_list(tables):
    with pytest.raises(ValueError, match=r"^fraction_lists\[1\]\[1\] = 0\.2 is below the one before it"):
        upperlim.upper_limits([EVENTS, [0.3, 0.2], [0.5, 0.1]], tables=tables, threads=2)
    with pytest.raises(ValueError, match=r"^fraction_lists\[2\]\[0\] = 1\.5 lies outside the range 0 to 1"):
        upperlim.upper_limits(np.array([0.1, 0.2, 0.3, 1.5]), offsets=[0, 2, 3, 4], tables=tables)
    with pytest.raises(TypeError, match=r"^fraction_lists\[1\]\[0\] is not a number: 'x'"):
        upperlim.upper_limits([EVENTS, ["x"]], tables=tables)
    with pytest.raises(ValueError, match=r"^fraction_lists\[1\]: 600000 events; at most 599999 are accepted$"):
        upperlim.upper_limits([EVENTS, np.full(600000, 0.5)], tables=tables)
    with pytest.raises(ValueError, match=r"^threads: 0 is not a positive number of threads"):
        upperlim.upper_limits([EVENTS], tables=tables, threads=0)
    with pytest.raises(ValueError, match=r"^known_background_fractions: one list per event list is needed \(1 for 2\)"):
        upperlim.upper_limits([EVENTS, EVENTS], known_background=1.0, known_background_fractions=[EVENTS],
                              tables=tables)
    with pytest.raises(ValueError, match=r"^known_background_fractions\[1\]: 2 fractions for 4 events"):
        upperlim.upper_limits([EVENTS, EVENTS], known_background=1.0, known_background_fractions=[EVENTS, [0.1, 0.2]],
                              tables=tables)
    # The module stays usable.
    assert len(upperlim.upper_limits([EVENTS], tables=tables)) == 1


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
        assert r.messages == [w["message"]] and r.valid
    batch = upperlim.upper_limits([EVENTS, EVENTS], tables=quick, threads=2)
    assert all(b.warnings == r.warnings for b in batch)
    # Tables no manifest vouches for give no such warning unless they differ.
    assert upperlim.upper_limit(EVENTS, tables=tables).warnings == []


def test_two_python_threads_computing_batches_at_once_get_the_serial_results(tables):
    import threading
    lists = random_lists(200, 11, 80)
    ref = upperlim.upper_limits(lists, tables=tables, threads=1)
    out = [None, None]

    def run(k):
        out[k] = upperlim.upper_limits(lists, tables=tables, threads=3, progress=lambda d, t: None)

    ts = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    for b in out:
        np.testing.assert_array_equal(b.limits.view(np.uint64), ref.limits.view(np.uint64))
        np.testing.assert_array_equal(b.status, ref.status)
