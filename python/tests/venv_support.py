"""Fresh virtual environments for the install tests, offline.

A venv is created without the system's site packages; Debian's packages the
test wants (numpy, and for a user's session matplotlib and pandas) are made
visible through a .pth file naming a directory that holds links to them alone,
standing in for what pip would fetch from an index. pip then runs with
--no-index and without build isolation, as nothing can be fetched here.
"""
import glob
import os
import pathlib
import subprocess
import sys

DIST_PACKAGES = pathlib.Path("/usr/lib/python3/dist-packages")
SOURCE = os.environ.get("UPPERLIM_SOURCE_DIR")


def clean_env(**extra):
    """The environment of a user's shell: nothing of the test's own Python setup or tables."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("UPPERLIM_TABLES", "PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "PIP_REQUIRE_VIRTUALENV")}
    env.update(extra)
    return env


def run(cmd, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("env", clean_env())
    return subprocess.run([str(c) for c in cmd], **kw)


def provide(site_dir, names, where):
    """Links the Debian distributions `names` (package directory or module and
    their metadata) into `where` and names it in a .pth file of `site_dir`."""
    where.mkdir(parents=True, exist_ok=True)
    for name in names:
        found = [p for pattern in (name, f"{name}.py", f"{name}-*.egg-info", f"{name}-*.dist-info", f"{name}-*.pth")
                 for p in glob.glob(str(DIST_PACKAGES / pattern))]
        if not any(pathlib.Path(p).name in (name, f"{name}.py") for p in found):
            raise FileNotFoundError(f"Debian's {name} is not installed in {DIST_PACKAGES}")
        for p in found:
            link = where / pathlib.Path(p).name
            if not link.exists():
                link.symlink_to(p)
    (site_dir / "debian-packages.pth").write_text(str(where) + "\n")


def make_venv(path):
    """A venv without system site packages; returns (its python, its site-packages)."""
    r = run([sys.executable, "-m", "venv", path])
    assert r.returncode == 0, r.stdout + r.stderr
    python = path / "bin" / "python"
    site = run([python, "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"]).stdout.strip()
    return python, pathlib.Path(site)


def build_wheel(out_dir):
    """The wheel of the checkout, built offline (in this build tree when the tests name one)."""
    env = clean_env()
    if os.environ.get("UPPERLIM_CMAKE_BUILD_DIR"):
        env["UPPERLIM_CMAKE_BUILD_DIR"] = os.environ["UPPERLIM_CMAKE_BUILD_DIR"]
    r = run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
             "--disable-pip-version-check", "-w", out_dir, SOURCE], env=env)
    assert r.returncode == 0, r.stdout + r.stderr
    wheels = sorted(pathlib.Path(out_dir).glob("upperlim-*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


def pip_install(python, what, cwd=None):
    """pip install of a wheel (or of `.` in cwd, built without isolation: nothing to fetch) into the venv of
    `python`, its dependencies from what the venv sees."""
    env = clean_env()
    if os.environ.get("UPPERLIM_CMAKE_BUILD_DIR"):
        env["UPPERLIM_CMAKE_BUILD_DIR"] = os.environ["UPPERLIM_CMAKE_BUILD_DIR"]
    return run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--disable-pip-version-check",
                what], cwd=cwd, env=env)


def debian_distributions(imports):
    """The top-level names, in Debian's dist-packages, of every module that importing `imports` loads (what
    pip would have installed as their dependencies)."""
    code = ("import importlib, sys\n"
            f"for m in {list(imports)!r}:\n"
            "    try:\n        importlib.import_module(m)\n    except ImportError:\n        pass\n"
            f"root = {str(DIST_PACKAGES) + '/'!r}\n"
            "names = {getattr(m, '__file__', None) and m.__file__[len(root):].split('/')[0] for m in list(sys.modules.values())\n"
            "         if (getattr(m, '__file__', None) or '').startswith(root)}\n"
            "print('\\n'.join(sorted(n[:-3] if n.endswith('.py') else n for n in names if n)))\n")
    r = run(["/usr/bin/python3", "-c", code])
    assert r.returncode == 0, r.stderr
    return [n for n in r.stdout.split() if not n.endswith((".so",))]
