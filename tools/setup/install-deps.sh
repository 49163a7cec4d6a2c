#!/usr/bin/env bash
# Installs the Debian packages that the project is built and tested with,
# those of them that are missing. When every one is installed it does
# nothing (no package list is fetched); otherwise it runs `apt-get update`
# and then `apt-get install` for the missing ones.
#
#   tools/setup/install-deps.sh          what the build, the tests and the Python module need
#   tools/setup/install-deps.sh --ci     also what CI's further checks need (fuzzing, ...)
#   tools/setup/install-deps.sh --list   print the packages that would be checked, one a line
#
# Needs root (or sudo) only when something is missing.
set -euo pipefail

# Build and test: compiler and build tools, the libraries the code uses, the
# test frameworks, the Python module's build and test packages, and the tools
# some tests call (flock, rsvg-convert, pkg-config, git for the tracked files
# the documentation's code blocks run beside).
build_packages=(
  cmake g++ make pkg-config
  libfast-float-dev      # field parser
  librandom123-dev       # reproducible random streams of the table generator
  libcli11-dev           # command lines of the tools
  libboost-dev libboost-math-dev  # reference values in tests, multiprecision in the tools
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-dev pybind11-dev python3-numpy python3-pytest python3-pip python3-venv
  python3-matplotlib     # the Python module's pictures
  python3-tqdm python3-pandas  # the Python module's progress bars and DataFrames (optional at run time)
  util-linux librsvg2-bin git
  python3-sphinx python3-myst-parser furo  # the documentation site (its figure: python3-matplotlib)
)

# CI's further checks: libFuzzer needs clang and its runtime; the layout
# check clang-format; the Slurm test
# (tests/slurm) a single-node cluster: munge, slurmctld and slurmd, and ss
# and pgrep.
ci_packages=(
  clang libclang-rt-14-dev clang-format
  slurm-wlm munge iproute2 procps
)

usage() { echo "usage: $0 [--ci] [--list]" >&2; exit 2; }

want=("${build_packages[@]}")
list_only=0
for arg in "$@"; do
  case $arg in
    --ci) want+=("${ci_packages[@]}") ;;
    --list) list_only=1 ;;
    -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) usage ;;
  esac
done
if ((list_only)); then
  printf '%s\n' "${want[@]}"
  exit 0
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "install-deps: installing ${missing[*]}" >&2
as_root=(env DEBIAN_FRONTEND=noninteractive)
if ((EUID != 0)); then
  command -v sudo > /dev/null || { echo "install-deps: root (or sudo) is needed to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo "${as_root[@]}")
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
