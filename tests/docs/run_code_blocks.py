#!/usr/bin/env python3
"""Runs the code blocks of the project's Markdown pages, so that they never go stale.

Convention (README.md, docs/*.md and the other pages given):
- every ```sh block runs in bash (set -e) and every ```python block in Python;
- a ```text block right after a run block, with the line <!-- output --> just above
  it, is that block's output: standard output must match it exactly (trailing
  blanks and blank lines at the end aside);
- a block that must not run (it builds, installs, needs a cluster or files the
  reader has) carries the line <!-- not run: REASON --> just above its fence;
  blocks of any other language (text, console, cpp, ...) never run.

Each block runs in a scratch directory that holds links to the repository's
top-level entries, with build/dev and build/release both linked to the build
tree under test, so commands written relative to the repository root run as
written and write nothing into it.

    tests/docs/run_code_blocks.py --root . --build-dir build/dev [--python /usr/bin/python3] [PAGE.md ...]
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)\s*$")
RUN_LANGUAGES = {"sh": ["bash", "-e", "-o", "pipefail", "-c"], "python": None}


def blocks(path):
    """(line, language, code, marker) of each fenced block, marker the HTML
    comment on the line just above the fence (or None)."""
    lines = path.read_text().splitlines()
    out = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m or not m.group(1):
            i += 1
            continue
        lang, start = m.group(1), i
        j = i + 1
        while j < len(lines) and lines[j].rstrip() != "```":
            j += 1
        if j == len(lines):
            raise SystemExit(f"{path}:{start + 1}: the code block is not closed")
        k = start - 1
        while k >= 0 and not lines[k].strip():
            k -= 1
        above = lines[k].strip() if k >= 0 else ""
        marker = above if above.startswith("<!--") and above.endswith("-->") else None
        out.append((start + 1, lang, "\n".join(lines[start + 1:j]) + "\n", marker))
        i = j + 1
    return out


def tracked_entries(root):
    """The repository's top-level entries that git tracks (all but build/
    and run/ when git is not there): what a reader's checkout holds."""
    r = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True, text=True)
    if r.returncode == 0 and r.stdout.strip():
        return sorted({line.split("/", 1)[0] for line in r.stdout.splitlines()})
    return sorted(e.name for e in root.iterdir() if e.name not in (".git", "build", "run"))


def scratch_tree(root, build, tmp):
    for name in tracked_entries(root):
        (tmp / name).symlink_to(root / name)
    # build/dev and build/release hold links to what the build tree under
    # test has made (programs, Python package, tables), never to its CMake
    # cache: nothing a block runs can reconfigure or rebuild that tree.
    for preset in ("dev", "release"):
        d = tmp / "build" / preset
        d.mkdir(parents=True)
        for entry in ("bin", "python", "share", "lib", "table_layout.json"):
            if (build / entry).exists():
                (d / entry).symlink_to(build / entry)


# A block that configures or builds would take minutes: it must say so.
BUILDS = re.compile(r"(^|[;&|(]\s*)cmake\s+(--preset|--build|--workflow|-S|-B|--install)|pip install", re.M)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", required=True)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--python", default=sys.executable)
    ap.add_argument("pages", nargs="*", help="pages to run (default README.md, docs/*.md, data/README.md, bench/README.md)")
    a = ap.parse_args()
    root = pathlib.Path(a.root).resolve()
    build = pathlib.Path(a.build_dir).resolve()
    pages = [pathlib.Path(p).resolve() for p in a.pages] or (
        [root / "README.md"] + sorted((root / "docs").glob("*.md")) + [root / "data" / "README.md", root / "bench" / "README.md"])

    failures = ran = skipped = 0
    for page in pages:
        rel = page.relative_to(root) if page.is_relative_to(root) else page
        found = blocks(page)
        for n, (line, lang, code, marker) in enumerate(found):
            if lang not in RUN_LANGUAGES:
                continue
            if marker and marker.startswith("<!-- not run:"):
                reason = marker[len("<!-- not run:"):-3].strip()
                if not reason:
                    print(f"{rel}:{line}: a 'not run' marker needs its reason")
                    failures += 1
                skipped += 1
                continue
            if BUILDS.search(code):
                print(f"{rel}:{line}: the {lang} block configures, builds or installs: mark it <!-- not run: ... -->")
                failures += 1
                continue
            expected = None
            if n + 1 < len(found) and found[n + 1][3] == "<!-- output -->":
                if found[n + 1][1] != "text":
                    print(f"{rel}:{found[n + 1][0]}: an output block is written ```text")
                    failures += 1
                expected = found[n + 1][2]
            with tempfile.TemporaryDirectory(prefix="ul-doc-block-") as tmp:
                tmp = pathlib.Path(tmp)
                scratch_tree(root, build, tmp)
                env = dict(os.environ)
                env["PYTHONPATH"] = str(build / "python")
                env.pop("UPPERLIM_TABLES", None)
                cmd = [a.python, "-c", code] if lang == "python" else RUN_LANGUAGES[lang] + [code]
                r = subprocess.run(cmd, cwd=tmp, env=env, capture_output=True, text=True, timeout=600)
            ran += 1
            if r.returncode != 0:
                print(f"{rel}:{line}: the {lang} block failed (exit {r.returncode}):\n{code}{r.stdout}{r.stderr}")
                failures += 1
            elif expected is not None:
                got = [ln.rstrip() for ln in r.stdout.rstrip().splitlines()]
                want = [ln.rstrip() for ln in expected.rstrip().splitlines()]
                if got != want:
                    print(f"{rel}:{line}: the output differs from the block below it:\n--- written\n"
                          + "\n".join(want) + "\n--- printed\n" + "\n".join(got))
                    failures += 1
    print(f"run_code_blocks: {ran} blocks run, {skipped} marked not to run, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
