# Sphinx configuration of the documentation site. Build it with
#   cmake --build --preset dev --target docs      (site in build/dev/docs/html)
# which runs docs/build.py: it copies these pages, the tables' and the
# benchmarks' READMEs and the generated pieces (the option program's help,
# the figure of fup) into the build tree and builds there with warnings as
# errors.
import os
import re

project = "upperlim"
author = "the upperlim developers"
copyright = "the upperlim developers"
release = os.environ.get("UPPERLIM_DOCS_VERSION", "")

extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.napoleon"]
source_suffix = {".md": "markdown"}
myst_heading_anchors = 3
exclude_patterns = ["_build", "_generated", "_quickstart.md"]
html_theme = "furo"
html_title = "upperlim"
autodoc_member_order = "bysource"
autodoc_default_options = {"members": True, "undoc-members": False}
suppress_warnings = ["myst.xref_missing"] if os.environ.get("UPPERLIM_DOCS_LENIENT") else []


def _plain_docstrings(app, what, name, obj, options, lines):
    """Docstrings written as plain aligned text (`name   meaning` columns)
    are shown as they are written, in a literal block; those in
    reStructuredText (field lists, literals) or in numpy style (a
    `Parameters` section, for napoleon) are left as they are."""
    text = "\n".join(lines)
    if not text.strip() or re.search(r"^(Parameters|Returns)\n-{3,}|^\s*:\w+[^:]*:|``|::\s*$", text, re.M):
        return
    # Keep the first paragraph as prose, the rest verbatim.
    head, sep, rest = text.partition("\n\n")
    lines[:] = [head.replace("\n", " ")]
    if rest.strip():
        lines += ["", "::", ""] + ["    " + ln for ln in rest.splitlines()] + [""]


def setup(app):
    app.connect("autodoc-process-docstring", _plain_docstrings)
