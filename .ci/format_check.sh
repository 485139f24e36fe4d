#!/usr/bin/env bash
# Checks that every C++ and C source in src/, tests/, fuzz/ and bench/ is as .clang-format
# writes it (needs Debian's clang-format, version 14); prints each place that differs and fails
# when there is one.
#   .ci/format_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
  sort -z | xargs -0 clang-format --dry-run --Werror
