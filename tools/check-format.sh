#!/usr/bin/env bash
# Fails when a tracked C or C++ file is not laid out as .clang-format says.
# Usage: tools/check-format.sh [clang-format]   (`--fix` as the only argument rewrites the files)
set -euo pipefail
cd "$(dirname "$0")/.."

tool=clang-format
mode=(--dry-run --Werror)
if [ "${1:-}" = "--fix" ]; then
  mode=(-i)
elif [ -n "${1:-}" ]; then
  tool=$1
fi

git ls-files -z -- '*.cpp' '*.h' '*.c' | xargs -0 "$tool" "${mode[@]}"
