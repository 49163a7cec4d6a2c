"""A new user's session, scripted (new_user_session.py): pip install into a fresh venv, the quick start, a
curve with bands in a matplotlib figure with other content saved as PDF and PNG, a DataFrame of the curve
(when pandas is installed), a pickled round trip, and the option program on the same inputs giving the same
numbers."""
import os
import pathlib

import pytest

from venv_support import SOURCE, clean_env, debian_distributions, make_venv, pip_install, provide, run

if not SOURCE:
    pytest.skip("UPPERLIM_SOURCE_DIR is not set", allow_module_level=True)

HERE = pathlib.Path(__file__).parent


def test_a_new_users_session(tmp_path):
    python, site = make_venv(tmp_path / "env")
    # What the user has besides: numpy, matplotlib and pandas (if Debian's is installed), with what they import.
    names = debian_distributions(["numpy", "matplotlib.pyplot", "matplotlib.backends.backend_agg",
                                  "matplotlib.backends.backend_pdf", "pandas"])
    if "matplotlib" not in names:
        pytest.skip("matplotlib (Debian's python3-matplotlib) is not installed")
    provide(site, names, tmp_path / "debian")
    r = pip_install(python, ".", cwd=SOURCE)  # pip install . in the checkout
    assert r.returncode == 0, r.stdout + r.stderr
    work = tmp_path / "work"
    work.mkdir()
    env = clean_env(PATH=f"{tmp_path / 'env' / 'bin'}{os.pathsep}{os.environ.get('PATH', '')}")
    s = run([python, HERE / "new_user_session.py", work], env=env)
    print(s.stdout)
    assert s.returncode == 0, s.stdout + s.stderr
    last = s.stdout.splitlines()[-1]
    assert last.startswith("session ok"), s.stdout
    if "skipped" in last:
        pytest.skip(last)
