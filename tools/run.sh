#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Vexillo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target vexillo
exec ./build/vexillo
