"""pip installs the package like any other into a fresh venv without system site packages: numpy is a
declared dependency (satisfied by Debian's numpy made visible, refused when there is none), the extras are
named, upperlim-cli is on the venv's PATH and python -m upperlim runs the same program, and the tables
travel in the wheel."""
import json
import os
import pathlib
import zipfile

import pytest

from venv_support import SOURCE, build_wheel, clean_env, make_venv, pip_install, provide, run

if not SOURCE:
    pytest.skip("UPPERLIM_SOURCE_DIR is not set", allow_module_level=True)

CLI = os.environ.get("UPPERLIM_CLI")
EVENTS = "0.05\n0.3\n0.31\n0.8\n"


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    return build_wheel(tmp_path_factory.mktemp("wheel"))


@pytest.fixture(scope="module")
def venv(tmp_path_factory, wheel):
    """A venv seeing Debian's numpy alone, with the wheel installed."""
    root = tmp_path_factory.mktemp("venv")
    python, site = make_venv(root / "env")
    provide(site, ["numpy"], root / "debian")
    r = pip_install(python, wheel)
    assert r.returncode == 0, r.stdout + r.stderr
    return root / "env"


def test_the_wheel_declares_numpy_and_names_the_extras_as_pyproject_does(wheel):
    tomllib = pytest.importorskip("tomllib")
    project = tomllib.loads((pathlib.Path(SOURCE) / "pyproject.toml").read_text())["project"]
    with zipfile.ZipFile(wheel) as z:
        names = z.namelist()
        dist = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
        meta = z.read(f"{dist}/METADATA").decode().splitlines()
        entry_points = z.read(f"{dist}/entry_points.txt").decode()
        # The option program is packed executable.
        info = z.getinfo("upperlim/bin/upperlim-cli")
        assert (info.external_attr >> 16) & 0o111 == 0o111
    requires = [l.split(": ", 1)[1] for l in meta if l.startswith("Requires-Dist: ")]
    assert [r for r in requires if "extra ==" not in r] == project["dependencies"] == ["numpy"]
    extras = [l.split(": ", 1)[1] for l in meta if l.startswith("Provides-Extra: ")]
    assert extras == list(project["optional-dependencies"]) == ["plot", "pandas", "progress"]
    for extra, deps in project["optional-dependencies"].items():
        assert [r.split(";")[0] for r in requires if f'extra == "{extra}"' in r] == deps
    assert entry_points == "[console_scripts]\n" + "".join(f"{k} = {v}\n" for k, v in project["scripts"].items())
    # The tables, byte for byte as shipped.
    data = pathlib.Path(SOURCE) / "data"
    with zipfile.ZipFile(wheel) as z:
        for f in sorted(data.glob("*.txt")):
            assert z.read(f"upperlim/tables/{f.name}") == f.read_bytes(), f.name


def test_without_numpy_pip_refuses_naming_it(tmp_path, wheel):
    python, _ = make_venv(tmp_path / "bare")
    r = pip_install(python, wheel)
    assert r.returncode != 0
    assert "numpy" in r.stdout + r.stderr
    assert run([python, "-c", "import upperlim"]).returncode != 0  # nothing half-installed


def test_in_the_venv_the_package_the_script_and_the_module_agree(venv, tmp_path):
    python = venv / "bin" / "python"
    (tmp_path / "events.txt").write_text(EVENTS)
    code = ("import json, upperlim; r = upperlim.upper_limit([0.05, 0.3, 0.31, 0.8]); "
            "print(json.dumps([upperlim.__file__, r.limit]))")
    r = run([python, "-c", code], cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    where, limit = json.loads(r.stdout)
    assert pathlib.Path(where).is_relative_to(venv)
    # Not the system's: no package of Debian's but numpy is importable.
    assert run([python, "-c", "import matplotlib"], cwd=tmp_path).returncode != 0
    # The console script on the venv's PATH, as a user with the venv activated calls it.
    env = clean_env(PATH=f"{venv / 'bin'}{os.pathsep}{os.environ.get('PATH', '')}", VIRTUAL_ENV=str(venv))
    args = ["--events-format", "list", "--output", "json", "events.txt"]
    script = run(["upperlim-cli"] + args, cwd=tmp_path, env=env)
    module = run([python, "-m", "upperlim"] + args, cwd=tmp_path, env=env)
    assert script.returncode == 0 and module.returncode == 0, script.stderr + module.stderr
    assert script.stdout == module.stdout and script.stderr == module.stderr == ""
    assert json.loads(script.stdout)["limit"] == limit
    if CLI:  # the build's own program on the shipped tables
        own = run([CLI, "--tables", pathlib.Path(SOURCE) / "data"] + args, cwd=tmp_path)
        assert own.stdout == script.stdout
    # Standard input passes through to the program.
    piped = run([python, "-m", "upperlim", "--events-format", "list", "--output", "json", "-"], cwd=tmp_path,
                env=env, input=EVENTS)
    assert piped.returncode == 0, piped.stderr
    assert json.loads(piped.stdout)["limit"] == limit and json.loads(piped.stdout)["events_file"] == "stdin"
    # Its exit status and messages are the program's own.
    bad = run([python, "-m", "upperlim", "--cl", "2", "events.txt"], cwd=tmp_path, env=env)
    assert bad.returncode != 0 and "--cl" in bad.stderr
    version = run(["upperlim-cli", "--version"], cwd=tmp_path, env=env)
    assert version.returncode == 0 and version.stdout.startswith("upperlim-cli ")


def test_pictures_without_matplotlib_say_what_to_install(venv, tmp_path):
    code = ("import upperlim\n"
            "try:\n    upperlim.plot_limit_curve(parameter=[1, 2], observed=[3, 4])\n"
            "except ImportError as e:\n    print(e)\n")
    r = run([venv / "bin" / "python", "-c", code], cwd=tmp_path)
    assert r.returncode == 0 and "pip install 'upperlim[plot]'" in r.stdout, r.stdout + r.stderr

