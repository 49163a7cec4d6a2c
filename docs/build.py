#!/usr/bin/env python3
"""Builds the documentation site (Sphinx, with myst-parser and furo) from
docs/, data/README.md, bench/README.md and the Python module's docstrings.

    cmake --build --preset dev --target docs      the usual way (build/dev/docs/html)
    python3 docs/build.py --build-dir build/dev   the same by hand

The pages are copied into src/ beside the site's directory with the generated pieces (the
option program's --help, the figure of fup drawn by docs/fup_figure.py) and
built there with warnings as errors; nothing is written into the source tree.
Exits with 77 (a skipped test) when Sphinx, myst-parser or furo is missing."""

import argparse
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import textwrap

ROOT = pathlib.Path(__file__).resolve().parent.parent
SKIP = 77


def wrap_help(text, width=100):
    """The program's --help with its long lines wrapped under their description column."""
    out = []
    for line in text.splitlines():
        if len(line) <= width:
            out.append(line)
            continue
        m = re.match(r"^(\s*\S.*?\s{2,}|\s+)(?=\S)", line)
        k = len(m.group(1)) if m and len(m.group(1)) < width // 2 else 0
        out += textwrap.wrap(line[k:], width=width, initial_indent=line[:k], subsequent_indent=" " * k,
                             break_on_hyphens=False) or [line]
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build-dir", required=True, help="the CMake build tree (its bin/ and python/)")
    ap.add_argument("--out", help="where the site goes (default BUILD/docs/html)")
    a = ap.parse_args()
    build = pathlib.Path(a.build_dir).resolve()
    out = pathlib.Path(a.out).resolve() if a.out else build / "docs" / "html"

    missing = [m for m in ("sphinx", "myst_parser", "furo", "matplotlib") if importlib.util.find_spec(m) is None]
    if missing:
        print(f"docs/build.py: skipped: {', '.join(missing)} not installed (tools/setup/install-deps.sh installs them)")
        return SKIP

    src = out.parent / "src"
    if src.exists():
        shutil.rmtree(src)
    shutil.copytree(ROOT / "docs", src, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
    shutil.copy(ROOT / "data" / "README.md", src / "tables.md")
    shutil.copy(ROOT / "bench" / "README.md", src / "benchmarks.md")
    # Pictures of the examples, at the same place relative to the pages as in the tree.
    for png in (ROOT / "examples").glob("*/*.png"):
        dest = out.parent / png.relative_to(ROOT)
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(png, dest)
    gen = src / "_generated"
    gen.mkdir()

    # The README's quick start, its links made relative to the pages.
    readme = (ROOT / "README.md").read_text()
    start = readme.index("## Quick start")
    end = readme.index("\n## ", start + 1)
    (src / "_quickstart.md").write_text(readme[start:end].replace("](docs/", "]("))

    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(build / "python")] + [p for p in [env.get("PYTHONPATH")] if p])
    env.pop("UPPERLIM_TABLES", None)
    cli = build / "bin" / "upperlim-cli"
    helptext = subprocess.run([str(cli), "--help"], check=True, capture_output=True, text=True, env=env).stdout
    (gen / "cli-help.txt").write_text(wrap_help(helptext))
    env["UPPERLIM_DOCS_VERSION"] = subprocess.run([str(cli), "--version"], check=True, capture_output=True,
                                                  text=True).stdout.split()[-1]
    subprocess.run([sys.executable, str(ROOT / "docs" / "fup_figure.py"), "--out", str(gen / "fup.png"),
                    "--tables", str(ROOT / "data")], check=True, env=env)

    # A fresh build every time: the pages are copied with their times, and a
    # change of the module's docstrings or of conf.py's hooks would not show.
    doctrees = out.parent / "doctrees"
    shutil.rmtree(doctrees, ignore_errors=True)
    r = subprocess.run([sys.executable, "-m", "sphinx", "-W", "--keep-going", "-q", "-b", "html",
                        "-d", str(doctrees), str(src), str(out)], env=env)
    if r.returncode == 0:
        print(f"docs/build.py: the site is in {out} (front page {out / 'index.html'})")
    return r.returncode


if __name__ == "__main__":
    sys.exit(main())
