#!/bin/sh
# Fails when a C or C++ source differs from what .clang-format makes of it.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.c' '*.cpp' '*.h' 2>/dev/null || find core filter utility copyhelper tests bench -name '*.[ch]' -o -name '*.cpp')
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files
echo "Formatting: $(echo "$files" | wc -w) files match .clang-format"
