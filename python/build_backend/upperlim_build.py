"""PEP 517 build backend of the Python package upperlim.

CMake builds the extension upperlim._core and the option program and lays the
package out in <build>/python/upperlim (its Python files, type stubs, the
shipped tables and bin/upperlim-cli);
this backend packs that directory into a wheel. It needs nothing beyond the
standard library, CMake and the project's own build dependencies (pybind11-dev,
python3-dev), so ``pip install .`` works offline, with or without build
isolation.

The CMake build directory is ``build/python-<wheel tag>-<interpreter>`` in the source tree
(kept between installs, so a second install only relinks), or the directory
named by the environment variable UPPERLIM_CMAKE_BUILD_DIR: configured there
when it is new, used as it is configured otherwise (the tests install from
their own build tree this way).
"""
import base64
import hashlib
import io
import os
import re
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAME = "upperlim"
SUMMARY = "Upper limits on the expected number of signal events from the gaps between events"


def _version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"project\(\s*upperlim\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", f.read())
    if not m:
        raise RuntimeError("CMakeLists.txt: no project(upperlim VERSION x.y.z) line")
    return m.group(1)


def _tag():
    impl = {"cpython": "cp", "pypy": "pp"}.get(sys.implementation.name, sys.implementation.name)
    py = f"{impl}{sys.version_info.major}{sys.version_info.minor}"
    abi = py + getattr(sys, "abiflags", "")
    plat = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{py}-{abi}-{plat}"


# What pyproject.toml declares (its [project] table; the tests check that the
# two agree): numpy is needed, the rest only by the optional parts.
DEPENDENCIES = ["numpy"]
EXTRAS = {"plot": ["matplotlib"], "pandas": ["pandas"], "progress": ["tqdm"]}
# The console script: the option program shipped in the package (bin/upperlim-cli).
CONSOLE_SCRIPTS = {"upperlim-cli": "upperlim.__main__:main"}


def _metadata():
    lines = ["Metadata-Version: 2.1", f"Name: {NAME}", f"Version: {_version()}", f"Summary: {SUMMARY}",
             "Requires-Python: >=3.9"]
    lines += [f"Requires-Dist: {d}" for d in DEPENDENCIES]
    for extra, deps in EXTRAS.items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {d}; extra == "{extra}"' for d in deps]
    return "\n".join(lines) + "\n"


def _entry_points():
    return "[console_scripts]\n" + "".join(f"{k} = {v}\n" for k, v in CONSOLE_SCRIPTS.items())


def _wheel_file():
    return f"Wheel-Version: 1.0\nGenerator: upperlim_build {_version()}\nRoot-Is-Purelib: false\nTag: {_tag()}\n"


def _dist_info():
    return f"{NAME}-{_version()}.dist-info"


def _run(cmd):
    print("upperlim_build:", " ".join(cmd), file=sys.stderr, flush=True)
    subprocess.run(cmd, check=True, stdout=sys.stderr)


def _build_package():
    """Builds the extension with CMake; returns the package directory."""
    given = os.environ.get("UPPERLIM_CMAKE_BUILD_DIR")
    # One build directory per interpreter (two interpreters may share a wheel tag).
    interpreter = hashlib.sha256(os.path.realpath(sys.executable).encode()).hexdigest()[:8]
    build_dir = os.path.abspath(given) if given else os.path.join(ROOT, "build", f"python-{_tag()}-{interpreter}")
    if not given or not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        _run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DUPPERLIM_BUILD_PYTHON=ON",
              "-DUPPERLIM_BUILD_TESTS=OFF", "-DUPPERLIM_BUILD_BENCHMARKS=OFF", "-DUPPERLIM_BUILD_TOOLS=OFF",
              "-DPython_EXECUTABLE=" + sys.executable])
    # As many compile jobs as the CPUs this process may run on (not every core of a shared node).
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(cpus)
    _run(["cmake", "--build", build_dir, "--target", "ul_python", "--parallel", jobs])  # with bin/upperlim-cli
    package = os.path.join(build_dir, "python", NAME)
    if not os.path.isfile(os.path.join(package, "__init__.py")):
        raise RuntimeError(f"{package}: the CMake build left no package there")
    return package


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


# -- the hooks --------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    d = os.path.join(metadata_directory, _dist_info())
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata())
    with open(os.path.join(d, "WHEEL"), "w", encoding="utf-8") as f:
        f.write(_wheel_file())
    with open(os.path.join(d, "entry_points.txt"), "w", encoding="utf-8") as f:
        f.write(_entry_points())
    return _dist_info()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    package = _build_package()
    files = []
    for dirpath, dirnames, filenames in os.walk(package):
        dirnames[:] = sorted(d for d in dirnames if d != "__pycache__")
        for name in sorted(filenames):
            if name.endswith((".pyc", ".tmp")):
                continue
            path = os.path.join(dirpath, name)
            files.append((os.path.join(NAME, os.path.relpath(path, package)).replace(os.sep, "/"), path))
    wheel_name = f"{NAME}-{_version()}-{_tag()}.whl"
    dist_info = _dist_info()
    record = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as z:
        def add(arcname, data, mode=0o644):
            info = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
            record.append(_record_line(arcname, data))

        for arcname, path in files:
            with open(path, "rb") as f:
                data = f.read()
            add(arcname, data, 0o755 if os.access(path, os.X_OK) and (arcname.endswith(".so") or "/bin/" in arcname)
                else 0o644)
        add(f"{dist_info}/METADATA", _metadata().encode())
        add(f"{dist_info}/entry_points.txt", _entry_points().encode())
        add(f"{dist_info}/WHEEL", _wheel_file().encode())
        add(f"{dist_info}/top_level.txt", f"{NAME}\n".encode())
        record.append(f"{dist_info}/RECORD,,")
        info = zipfile.ZipInfo(f"{dist_info}/RECORD", date_time=(2020, 1, 1, 0, 0, 0))
        info.external_attr = (0o100644) << 16
        z.writestr(info, "\n".join(record) + "\n")
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    """The source tree as tracked by git (or, outside a git checkout, without build/)."""
    try:
        out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], check=True, capture_output=True).stdout
        names = [n for n in out.decode().split("\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for dirpath, dirnames, filenames in os.walk(ROOT):
            dirnames[:] = [d for d in dirnames if d not in ("build", ".git", "__pycache__")]
            names += [os.path.relpath(os.path.join(dirpath, n), ROOT) for n in filenames]
    base = f"{NAME}-{_version()}"
    sdist_name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz", format=tarfile.PAX_FORMAT) as t:
        for n in sorted(names):
            t.add(os.path.join(ROOT, n), arcname=f"{base}/{n}", recursive=False)
        pkg_info = _metadata().encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(pkg_info)
        t.addfile(info, io.BytesIO(pkg_info))
    return sdist_name
