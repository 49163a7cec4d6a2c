#!/usr/bin/env bash
# Checks that every tracked C++ source follows the committed .clang-format:
# prints the files that do not (with clang-format's own diagnostics) and
# exits non-zero. `tools/setup/check-format.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format > /dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above do not follow .clang-format; tools/setup/check-format.sh --fix rewrites them" >&2
  exit 1
fi
