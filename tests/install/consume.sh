#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the example consumer
# against the installed CMake package; the consumer must link and run.
set -euo pipefail
build_dir=$1 source_dir=$2
# The flags the libraries were built with (the sanitizer builds need them at link time too).
cxx_flags=${3:-} linker_flags=${4:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix/usr" > /dev/null
cmake -S "$source_dir/examples/consumer" -B "$prefix/consumer" -DCMAKE_PREFIX_PATH="$prefix/usr" \
      -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" > /dev/null
cmake --build "$prefix/consumer" > /dev/null
cd "$prefix"
UPPERLIM_TABLES="$source_dir/data" "$prefix/consumer/limit_of_three" | tee out.txt
grep -q "^limit " out.txt
test -x "$prefix/usr/bin/upperlim"
