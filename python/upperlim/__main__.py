"""The option program upperlim-cli, run from the Python package.

``python -m upperlim ARGS`` and the console script ``upperlim-cli`` that pip
installs both run the compiled option program shipped in the package
(``bin/upperlim-cli`` beside this file) with the arguments given; its output,
its input and its exit status are the program's own. The tables installed with
the package are its last place to look (after the working directory, or
``$UPPERLIM_TABLES`` when that is set). A package installed with CMake runs the
``bin/upperlim-cli`` of the tree it is installed in, which finds that tree's
tables itself.
"""
from __future__ import annotations

import os
import sys
from typing import List, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = "upperlim-cli"


def _is_program(path: str) -> bool:
    """An executable ELF file (not a script: the console script has the same name)."""
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF" and os.access(path, os.X_OK)
    except OSError:
        return False


def program() -> Optional[str]:
    """The option program this package runs, or None when there is none."""
    bundled = os.path.join(HERE, "bin", PROGRAM)
    if _is_program(bundled):
        return bundled
    # Installed by CMake: <prefix>/lib/python3/dist-packages/upperlim beside <prefix>/bin.
    d = HERE
    for _ in range(5):
        d = os.path.dirname(d)
        candidate = os.path.join(d, "bin", PROGRAM)
        if _is_program(candidate):
            return candidate
    return None


def main(argv: Optional[List[str]] = None) -> int:
    """Replaces this process by the option program with the arguments given
    (default: those of the command line)."""
    args = sys.argv[1:] if argv is None else list(argv)
    exe = program()
    if exe is None:
        print(f"upperlim: the option program {PROGRAM} is not installed with this package ({HERE})", file=sys.stderr)
        return 127
    env = dict(os.environ)
    tables = os.path.join(HERE, "tables")
    if exe.startswith(os.path.join(HERE, "bin")) and "UPPERLIM_TABLES" not in env and os.path.isdir(tables):
        env["UPPERLIM_TABLES"] = tables
    sys.stdout.flush()
    sys.stderr.flush()
    os.execve(exe, [PROGRAM] + args, env)
    return 0  # not reached


if __name__ == "__main__":
    sys.exit(main())
