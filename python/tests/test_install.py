"""pip installs the package from the checkout without the network, and the installed
package works from an unrelated folder with nothing but its install behind it."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE = os.environ.get("UPPERLIM_SOURCE_DIR")


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    if not SOURCE:
        pytest.skip("UPPERLIM_SOURCE_DIR is not set")
    target = tmp_path_factory.mktemp("site")
    # --no-index: nothing may come from a package index.
    cmd = [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
           "--disable-pip-version-check", "--target", str(target), SOURCE]
    r = subprocess.run(cmd, capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    return target


def run_python(code, cwd, site):
    env = {k: v for k, v in os.environ.items() if k not in ("UPPERLIM_TABLES", "PYTHONPATH")}
    env["PYTHONPATH"] = str(site)
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env, capture_output=True, text=True)


def test_installed_package_computes_a_limit_from_any_folder(installed, tmp_path):
    code = ("import json, upperlim, importlib.metadata as md; r = upperlim.upper_limit([0.3, 0.6]); "
            "print(json.dumps([upperlim.__file__, upperlim.__version__, md.version('upperlim'), r.limit]))")
    r = run_python(code, tmp_path, installed)
    assert r.returncode == 0, r.stderr
    where, version, dist_version, limit = json.loads(r.stdout)
    assert pathlib.Path(where).parent == installed / "upperlim"
    assert version == dist_version
    if os.environ.get("UPPERLIM_PROJECT_VERSION"):
        assert version == os.environ["UPPERLIM_PROJECT_VERSION"]
    # The tables travel with the package, with their manifest, byte for byte as shipped.
    data = pathlib.Path(SOURCE) / "data"
    for f in sorted(data.glob("*.txt")):
        assert (installed / "upperlim" / "tables" / f.name).read_bytes() == f.read_bytes(), f.name
    # Same limit as the option program on the shipped tables.
    cli = os.environ.get("UPPERLIM_CLI")
    if cli:
        events = tmp_path / "events.txt"
        events.write_text("0.3\n0.6\n")
        d = json.loads(subprocess.run([cli, "--tables", str(data), "--events-format", "list", "--output", "json",
                                       str(events)], check=True, capture_output=True, text=True).stdout)
        assert limit == d["limit"]
    assert not r.stderr  # the shipped tables match their manifest: no warning


def test_installed_package_carries_its_typed_modules_and_marker(installed):
    pkg = installed / "upperlim"
    assert (pkg / "py.typed").is_file()
    assert {"__init__.py", "limits.py", "analyses.py", "results.py"} <= {p.name for p in pkg.glob("*.py")}
    assert any(p.name.startswith("_core.") and p.suffix == ".so" for p in pkg.iterdir())
    assert len(list(installed.glob("upperlim-*.dist-info/RECORD"))) == 1
