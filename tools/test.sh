#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the whole test suite.
# With --sanitize: builds into build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
options=()
case "${1-}" in
  "") ;;
  --sanitize) build=build-sanitize; options=(-DVX_SANITIZE=ON) ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac
bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja "${options[@]}"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
