#!/bin/sh
# CI: every C and C++ source the repository tracks is formatted as
# .clang-format says. Prints what clang-format would change and exits 1 when
# anything would; `clang-format -i FILE` formats a file in place.
set -e
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror
echo "format: every source is formatted as .clang-format says"
