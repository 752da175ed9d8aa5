#!/usr/bin/env bash
# Builds the release configuration, packs the sample content and runs the program on it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
cd build/release/run
exec ./zvgame "$@"
