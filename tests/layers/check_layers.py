#!/usr/bin/env python3
"""Fails on any #include of product code that breaks the layer order.

The layers, bottom to top, are given by the build (UL_LAYERS in the top
CMakeLists.txt, passed here as --layers); above them stand the programs,
each on its own. A file may include its own module's headers and the public
headers of the layers below its own; a program may include the layers but not
another program; no file reaches into another module's detail/. A public
header of layer L lives in L/include/L/ and is written "L/x.hpp"; a private
one lives in L/detail/ and is written "detail/x.hpp" by L's own sources.

  check_layers.py --source DIR --layers "base;io;..."  checks the tree
  check_layers.py --self-test --layers "base;io;..."   checks that faults are found
"""
import argparse
import os
import re
import sys
import tempfile

PROGRAMS = ["driver", "frontend", "python", "tools", "bench"]
# Include roots of the programs' own libraries ("tablegen/x.hpp" is tools/tablegen/x.hpp).
PROGRAM_ROOTS = {"tablegen": "tools", "validate": "tools"}
# Headers of the test support that the benchmarks share (tests/support, bench/search).
SUPPORT_DIRS = ["tests/support", "bench/search"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
EXTENSIONS = (".cpp", ".hpp", ".h", ".cc")


def product_files(source):
    for module in os.listdir(source):
        top = os.path.join(source, module)
        if not os.path.isdir(top) or module.startswith(".") or module in ("build", "tests", "examples", "docs", "data"):
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = [d for d in dirnames if not d.startswith(".")]
            for f in filenames:
                if f.endswith(EXTENSIONS):
                    yield os.path.relpath(os.path.join(dirpath, f), source)


def resolve(source, path, inc, layers):
    """The module the include names and the file it reaches (relative), or (None, reason)."""
    module = path.split("/")[0]
    local = os.path.normpath(os.path.join(os.path.dirname(path), inc))
    if os.path.isfile(os.path.join(source, local)):
        return local.split("/")[0], local
    if inc.startswith("detail/"):
        own = os.path.join(module, inc)
        if os.path.isfile(os.path.join(source, own)):
            return module, own
        return None, "no such private header in " + module + "/detail/"
    first = inc.split("/")[0]
    if first == "upperlim":
        if inc == "upperlim/version.hpp":
            return "base", "base/include/" + inc  # generated into the build tree's include root of base
        for layer in ("base", "api"):
            candidate = layer + "/include/" + inc
            if os.path.isfile(os.path.join(source, candidate)):
                return layer, candidate
        return None, "no public header " + inc
    if first in layers:
        candidate = first + "/include/" + inc
        if os.path.isfile(os.path.join(source, candidate)):
            return first, candidate
        if inc.startswith(first + "/detail/") and os.path.isfile(os.path.join(source, inc)):
            return first, inc  # another layer's private header (not on any include path)
        return None, "no public header " + inc + " (public headers of " + first + " are in " + first + "/include/" + first + "/)"
    if first in PROGRAMS and os.path.isfile(os.path.join(source, inc)):
        return first, inc
    if first in PROGRAM_ROOTS:
        candidate = PROGRAM_ROOTS[first] + "/" + inc
        if os.path.isfile(os.path.join(source, candidate)):
            return PROGRAM_ROOTS[first], candidate
    for d in SUPPORT_DIRS:
        candidate = d + "/" + inc
        if os.path.isfile(os.path.join(source, candidate)):
            return "bench" if d.startswith("bench") else "tests", candidate
    return None, "an include the layer map does not know"


def check(source, layers):
    rank = {layer: i for i, layer in enumerate(layers)}
    for p in PROGRAMS:
        rank[p] = len(layers)
    problems = []
    files = sorted(product_files(source))
    for path in files:
        module = path.split("/")[0]
        if module not in rank:
            problems.append(f"{path}: the folder {module}/ is neither a layer ({', '.join(layers)}) nor a program")
            continue
        with open(os.path.join(source, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                inc = m.group(1)
                target, reached = resolve(source, path, inc, layers)
                where = f"{path}:{number}: #include \"{inc}\""
                if target is None:
                    problems.append(f"{where}: {reached}")
                    continue
                if target == "tests" and module != "bench":
                    problems.append(f"{where}: product code includes the tests' support")
                    continue
                if target != module:
                    if "/detail/" in "/" + reached and not reached.startswith(target + "/include/"):
                        problems.append(f"{where}: reaches into the private headers of {target}/")
                    elif "/detail/" in inc:
                        problems.append(f"{where}: reaches into the detail/ of {target}/")
                    elif target in PROGRAMS or target == "tests":
                        if target != "tests":
                            problems.append(f"{where}: one program ({module}/) includes another ({target}/)")
                    elif rank[target] > rank[module]:
                        problems.append(f"{where}: {module} (layer {rank[module] + 1}) includes {target}, a layer above it")
    return files, problems


def self_test(layers):
    """A small tree with one fault of each kind; every one must be reported."""
    lower, upper = layers[1], layers[2]
    tree = {
        f"{lower}/include/{lower}/a.hpp": '#include "{u}/b.hpp"\n'.format(u=upper),        # upward
        f"{upper}/include/{upper}/b.hpp": '#include "{l}/a.hpp"\n'.format(l=lower),        # fine
        f"{upper}/x.cpp": '#include "{l}/detail/secret.hpp"\n#include "detail/own.hpp"\n'.format(l=lower),  # detail reach; fine
        f"{upper}/detail/own.hpp": "",
        f"{lower}/detail/secret.hpp": "",
        "python/m.cpp": '#include "frontend/thing.hpp"\n',                                   # sideways
        "frontend/thing.hpp": "",
        f"{upper}/y.cpp": f'#include "{upper}/missing.hpp"\n',                                # unknown
    }
    expected = [
        (f"{lower}/include/{lower}/a.hpp:1", "a layer above it"),
        (f"{upper}/x.cpp:1", "private headers"),
        ("python/m.cpp:1", "includes another"),
        (f"{upper}/y.cpp:1", "no public header"),
    ]
    with tempfile.TemporaryDirectory() as d:
        for name, text in tree.items():
            os.makedirs(os.path.join(d, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        _, problems = check(d, layers)
    missed = [e for e in expected if not any(p.startswith(e[0]) and e[1] in p for p in problems)]
    extra = [p for p in problems if not any(p.startswith(e[0]) for e in expected)]
    for e in missed:
        print("not found:", e)
    for p in extra:
        print("reported wrongly:", p)
    if missed or extra:
        return 1
    print(f"self-test: all {len(expected)} faults found, nothing else reported")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", help="the source tree")
    ap.add_argument("--layers", required=True, help="the layers, bottom to top, separated by ';'")
    ap.add_argument("--self-test", action="store_true")
    a = ap.parse_args()
    layers = [x for x in a.layers.split(";") if x]
    if a.self_test:
        return self_test(layers)
    files, problems = check(a.source, layers)
    for p in problems:
        print(p)
    print(f"{len(files)} files, {len(problems)} includes that break the layer order ({' < '.join(layers)} < programs)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
