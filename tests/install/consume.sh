#!/usr/bin/env bash
# The installed tree, moved: installs the build into a scratch prefix, moves
# the prefix elsewhere, and then, from an unrelated folder and without
# UPPERLIM_TABLES, runs every front end of the moved tree. Each must find the
# tables of the moved tree by itself:
#  - the batch program (its ULoutput line compared byte for byte with the
#    build tree's program on the same ULinput),
#  - the option program (the same line on standard output),
#  - the Python module, when it is built (its limit for three events compared
#    with the C++ consumers'),
#  - a C++ program built against the moved CMake package (which must report
#    the moved table directory), and one built with the flags from pkg-config.
# Only the public headers may be installed, and the consumer's compile line
# must carry none of the project's warning flags.
set -euo pipefail
build_dir=$1 source_dir=$2
# The flags the libraries were built with (the sanitizer builds need them at link time too).
cxx_flags=${3:-} linker_flags=${4:-} cxx=${5:-c++}
# The interpreter the Python module was built for.
python=${6:-python3}
unset UPPERLIM_TABLES UPPERLIM_VERBOSE
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "consume.sh: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$scratch/first/usr" > /dev/null
mv "$scratch/first" "$scratch/moved"
prefix=$scratch/moved/usr
tables=$prefix/share/upperlim
test -x "$prefix/bin/upperlim" || fail "no installed batch program"

# Only include/upperlim/*.hpp: nothing of the subsystems, nothing under detail/.
extra=$(cd "$prefix/include" && find . -type f ! -path './upperlim/*.hpp' -o -type f -path '*/detail/*')
[[ -z $extra ]] || fail "headers installed beyond the public ones: $extra"

# Every table a front end took must come from the moved tree.
check_tables_taken() {  # <what> <stderr file>
  grep -q "taken from" "$2" || fail "$1: no table named (UPPERLIM_VERBOSE)"
  if grep "taken from" "$2" | grep -v -q "taken from $tables/"; then
    fail "$1: a table taken from outside $tables: $(grep "taken from" "$2" | grep -v "taken from $tables/" | head -n 1)"
  fi
}

# The reference line: the build tree's own program on the bundled example.
mkdir "$scratch/reference" "$scratch/unrelated"
cp "$source_dir/examples/ULinput" "$scratch/reference/"
(cd "$scratch/reference" && "$build_dir/bin/upperlim")
cd "$scratch/unrelated"
cp "$source_dir/examples/ULinput" .

# The batch program.
UPPERLIM_VERBOSE=1 "$prefix/bin/upperlim" 2> batch.err || fail "batch program: exit $? ($(cat batch.err))"
check_tables_taken "batch program" batch.err
cmp ULoutput "$scratch/reference/ULoutput" || fail "batch program: ULoutput differs from the build tree's"
echo "batch program: $(cat ULoutput)"

# The option program.
UPPERLIM_VERBOSE=1 "$prefix/bin/upperlim-cli" --output line ULinput > cli.out 2> cli.err ||
  fail "option program: exit $? ($(cat cli.err))"
check_tables_taken "option program" cli.err
cmp cli.out "$scratch/reference/ULoutput" || fail "option program: line differs from the batch program's"

# A C++ program built against the moved CMake package.
cmake -S "$source_dir/examples/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" \
      > consumer.configure
grep -qx -- "-- upperlim tables: $tables" consumer.configure ||
  fail "CMake package: upperlim_TABLE_DIR is not $tables ($(grep 'upperlim tables' consumer.configure))"
cmake --build "$scratch/consumer" > /dev/null
# The consumer's compile line: none of the project's warning flags.
compile_line=$(grep '"command"' "$scratch/consumer/compile_commands.json")
for flag in -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor; do
  if grep -q -- "$flag" <<< "$compile_line"; then fail "the consumer's compile line carries $flag: $compile_line"; fi
done
UPPERLIM_VERBOSE=1 "$scratch/consumer/limit_of_three" > cmake_consumer.out 2> cmake_consumer.err ||
  fail "CMake consumer: exit $? ($(cat cmake_consumer.err))"
check_tables_taken "CMake consumer" cmake_consumer.err
grep -q "^limit " cmake_consumer.out || fail "CMake consumer: no limit ($(cat cmake_consumer.out))"
echo "CMake consumer: $(cat cmake_consumer.out)"

# A C++ program built with the flags pkg-config gives for the moved tree.
pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs upperlim)
[[ $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=tabledir upperlim) -ef $tables ]] ||
  fail "pkg-config: tabledir is not $tables"
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++20 $cxx_flags "$source_dir/examples/consumer/main.cpp" -o pc_consumer $pc_flags \
       -Wl,-rpath,"$prefix/lib" $linker_flags
UPPERLIM_VERBOSE=1 ./pc_consumer > pc_consumer.out 2> pc_consumer.err || fail "pkg-config consumer: exit $?"
check_tables_taken "pkg-config consumer" pc_consumer.err
cmp pc_consumer.out cmake_consumer.out || fail "pkg-config consumer: output differs from the CMake consumer's"

# The Python package (not in the sanitizer builds, whose runtime the interpreter
# lacks): it takes the tables it carries in upperlim/tables/.
package_dir=$(find "$prefix/lib" -name '_core*.so' -path '*-packages/upperlim/*' -printf '%h\n' | head -n 1)
if [[ -n $package_dir && $cxx_flags != *-fsanitize* ]]; then
  module_dir=$(dirname "$package_dir")
  export PYTHONDONTWRITEBYTECODE=1
  PYTHONPATH=$module_dir UPPERLIM_VERBOSE=1 "$python" -c \
    "import upperlim; print('limit %.6f' % upperlim.upper_limit([0.1, 0.4, 0.5]).limit)" > python.out 2> python.err ||
    fail "Python module: exit $? ($(cat python.err))"
  tables="$package_dir/tables" check_tables_taken "Python module" python.err
  [[ $(head -n 1 cmake_consumer.out | cut -d' ' -f1-2) == "$(cat python.out)" ]] ||
    fail "Python module: $(cat python.out), the C++ consumer: $(cat cmake_consumer.out)"
  PYTHONPATH=$module_dir "$python" -c "import upperlim; print(upperlim.upper_limit([0.3, 0.6]).limit)"
  # python -m upperlim runs the tree's own option program.
  PYTHONPATH=$module_dir "$python" -m upperlim --output line ULinput > python_cli.out 2> python_cli.err ||
    fail "python -m upperlim: exit $? ($(cat python_cli.err))"
  cmp python_cli.out cli.out || fail "python -m upperlim: $(cat python_cli.out), upperlim-cli: $(cat cli.out)"
fi

# Nothing was written into the moved tree.
[[ -z $(find "$scratch/moved" -newer "$scratch/reference/ULoutput" -type f) ]] || fail "files written into the installed tree"
