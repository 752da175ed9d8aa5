#!/usr/bin/env bash
# Builds the release configuration (-O2, statically linked, no sanitizers) and
# runs every test in it. Faults that hide under the sanitizers' memory layout
# (an object made where a gone one stood, the order of the globals' ends)
# show here. CI runs only the sanitizer build of scripts/test.sh, for time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
cd build/release
ctest --output-on-failure -j "$jobs" --timeout 600
