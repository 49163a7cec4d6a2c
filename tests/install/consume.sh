#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the example consumer
# against the installed CMake package; the consumer must link and run (two
# threads computing limits at once), only the public headers may be
# installed, and the consumer's compile line must carry none of the
# project's warning flags.
set -euo pipefail
build_dir=$1 source_dir=$2
# The flags the libraries were built with (the sanitizer builds need them at link time too).
cxx_flags=${3:-} linker_flags=${4:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix/usr" > /dev/null

# Only include/upperlim/*.hpp: nothing of the subsystems, nothing under detail/.
extra=$(cd "$prefix/usr/include" && find . -type f ! -path './upperlim/*.hpp' -o -type f -path '*/detail/*')
if [ -n "$extra" ]; then
  echo "headers installed beyond the public ones:"; echo "$extra"; exit 1
fi

cmake -S "$source_dir/examples/consumer" -B "$prefix/consumer" -DCMAKE_PREFIX_PATH="$prefix/usr" \
      -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" > /dev/null
cmake --build "$prefix/consumer" > /dev/null

# The consumer's compile line: none of the project's warning flags.
compile_line=$(grep '"command"' "$prefix/consumer/compile_commands.json")
for flag in -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor; do
  if grep -q -- "$flag" <<< "$compile_line"; then
    echo "the consumer's compile line carries $flag: $compile_line"; exit 1
  fi
done

cd "$prefix"
UPPERLIM_TABLES="$source_dir/data" "$prefix/consumer/limit_of_three" | tee out.txt
grep -q "^limit " out.txt
test -x "$prefix/usr/bin/upperlim"
