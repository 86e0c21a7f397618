#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs the whole test suite.
# With --sanitize: builds into build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=dev
case "${1-}" in
  "") ;;
  --sanitize) preset=sanitize ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac
bash tools/install-deps.sh
# The presets are in CMakePresets.json: build/ and build-sanitize/, warnings as errors.
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
