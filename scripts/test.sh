#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test.
# Ends with the wall and CPU time of the build and of the test run, so each CI run records them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)

# Runs a command and appends "label: wall, CPU (user + system of it and its children)" to the summary.
summary=()
timed() {
  local label=$1
  shift
  local start=$SECONDS status=0 before after
  cpu_of_children
  before=$cpu
  "$@" || status=$?
  cpu_of_children
  after=$cpu
  summary+=("$(printf '%-6s %5d s wall, %6.0f CPU-s (%d jobs)' "$label:" $((SECONDS - start)) \
    "$(awk -v a="$after" -v b="$before" 'BEGIN { print a - b }')" "$jobs")")
  return $status
}

# Sets cpu to the user plus system seconds of every finished child of this
# shell. `times` must run in this shell: in a command substitution it would
# count only the substitution's own children.
times_file=$(mktemp)
cpu=0
cpu_of_children() {
  times >"$times_file"
  cpu=$(tail -n 1 "$times_file" | awk '{
    s = 0
    for (i = 1; i <= 2; i++) { split($i, p, /m/); sub(/s$/, "", p[2]); s += p[1] * 60 + p[2] }
    print s
  }')
}

report() {
  local status=$?
  rm -f "$times_file"
  if [ ${#summary[@]} -gt 0 ]; then
    echo "== times on $(nproc) cores"
    printf '%s\n' "${summary[@]}"
  fi
  exit $status
}
trap report EXIT

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Test >/dev/null
timed build cmake --build build/test -j "$jobs"
cd build/test
timed tests ctest --output-on-failure -j "$jobs" --timeout 600
