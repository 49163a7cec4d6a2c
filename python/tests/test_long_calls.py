"""Long calls: their progress (a callable, or a bar) and Ctrl-C, which stops them within a fraction of a second
with KeyboardInterrupt and leaves the module usable (in a subprocess sent SIGINT)."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import upperlim

RANGE = (0.0, 10.0)


def hypotheses(n):
    return [dict(name=f"h{k}", cdf=([0.0, 10.0], [0.0, 1.0]), parameter=float(k)) for k in range(n)]


def long_calls(tables):
    """Each long routine with a modest amount of work, by name."""
    rng = np.random.default_rng(1)
    lists = [np.sort(rng.random(rng.poisson(30))) for _ in range(300)]
    bg = upperlim.BackgroundModel(4.0, range=RANGE)
    return {
        "upper_limits": lambda progress: upperlim.upper_limits(lists, tables=tables, threads=2, progress=progress),
        "exclusion_curve": lambda progress: upperlim.exclusion_curve(
            [1.0, 5.0], hypotheses(3), tables=tables, background_model=bg, toys=100, seed=1, threads=2,
            progress=progress),
        "expected_limits": lambda progress: upperlim.expected_limits(
            upperlim.BackgroundModel(4.0), toys=200, seed=2, tables=tables, threads=2, progress=progress),
    }


@pytest.mark.parametrize("name", ["upper_limits", "exclusion_curve", "expected_limits"])
def test_a_progress_callable_is_told_done_and_total_up_to_the_end(tables, name):
    seen = []
    call = long_calls(tables)[name]
    result = call(lambda done, total: seen.append((done, total)))
    assert seen, "the callable was never called"
    done, total = zip(*seen)
    # One count over the whole call (the observed limits and the toys'), never going back.
    assert list(done) == sorted(done) and all(0 <= d <= t for d, t in seen) and len(set(total)) == 1
    assert seen[-1][0] == seen[-1][1] > 0
    # The same result as without progress.
    assert call(None) == result


def test_progress_true_draws_a_bar_on_standard_error(tables):
    code = textwrap.dedent(f"""
        import numpy as np, upperlim
        lists = [np.sort(np.random.default_rng(k).random(40)) for k in range(400)]
        upperlim.upper_limits(lists, tables={str(tables)!r}, threads=1, progress=True)
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert "upper limits" in run.stderr and "400/400" in run.stderr


def test_a_bad_progress_argument_is_refused(tables):
    with pytest.raises(TypeError, match=r"^progress: True \(a progress bar\), a callable\(done, total\) or None"):
        upperlim.upper_limits([[0.5]], tables=tables, progress="yes")


# Each case: a long call, started in a child; SIGINT is sent once the child says it is under way.
INTERRUPTED = {
    "upper_limits": """
        lists = [np.sort(rng.random(rng.poisson(300))) for _ in range(20000)]
        call = lambda: upperlim.upper_limits(lists * 10, tables=T, threads=2)
    """,
    "exclusion_curve": """
        bg = upperlim.BackgroundModel(5.0, range=(0.0, 10.0))
        hyps = [dict(cdf=([0.0, 10.0], [0.0, 1.0]), parameter=float(k)) for k in range(4)]
        call = lambda: upperlim.exclusion_curve([1.0, 5.0], hyps, tables=T, background_model=bg, toys=400000,
                                                seed=1, threads=2)
    """,
    "expected_limits": """
        call = lambda: upperlim.expected_limits(upperlim.BackgroundModel(5.0), toys=1000000, seed=2, tables=T,
                                                threads=2)
    """,
    "inside_a_cdf": """
        def slow_cdf(e):  # for scalars only: called value by value, slowly
            if isinstance(e, np.ndarray):
                raise TypeError("scalars only")
            time.sleep(0.001)
            return e / 10.0
        call = lambda: upperlim.exclusion_curve(np.linspace(0.5, 9.5, 5000), [slow_cdf], range=(0.0, 10.0), tables=T)
    """,
}

CHILD = """
import sys, time
import numpy as np
import upperlim
T = sys.argv[1]
rng = np.random.default_rng(5)
{setup}
print("started", flush=True)
t0 = time.monotonic()
try:
    call()
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - t0, flush=True)
    print("stopped at", time.monotonic(), flush=True)
# The module stays usable.
print("after", upperlim.upper_limit([0.2, 0.7], tables=T).limit == upperlim.upper_limit([0.2, 0.7], tables=T).limit,
      flush=True)
"""


@pytest.mark.parametrize("case", sorted(INTERRUPTED))
def test_sigint_stops_a_long_call_quickly_with_keyboard_interrupt(tables, case):
    code = CHILD.format(setup=textwrap.dedent(INTERRUPTED[case]))
    child = subprocess.Popen([sys.executable, "-c", code, str(tables)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.5)  # well inside the call
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
    lines = out.splitlines()
    assert lines and lines[0].startswith("interrupted"), (out, err)
    stopped = float(lines[1].split()[-1])
    # time.monotonic is one clock for both processes on Linux.
    assert stopped - sent < 2.0, f"stopped {stopped - sent:.2f} s after SIGINT"
    assert lines[2] == "after True", (out, err)
    assert child.returncode == 0, err
