#!/bin/sh
# The test suite's wall time at a given parallelism (default 2), and its costliest tests.
# A number to watch, not a test: run it on a quiet machine after a build.
# Usage: bench/suite_time.sh [BUILD_DIR] [JOBS] [HOW_MANY]
set -eu
build=${1:-build}
jobs=${2:-2}
many=${3:-5}
cd "$build"
start=$(date +%s.%N)
status=0
ctest -j "$jobs" --output-on-failure >ctest-suite-time.log 2>&1 || status=$?
end=$(date +%s.%N)
printf 'suite at -j%s: %.1f s wall (ctest status %s, log in %s/ctest-suite-time.log)\n' \
    "$jobs" "$(echo "$end - $start" | bc)" "$status" "$build"
# ctest's own per-test times of this run, costliest first.
echo "costliest tests:"
grep -E '^ *[0-9]+/[0-9]+ Test +#' ctest-suite-time.log |
    sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' | sort -rn | head -n "$many" |
    while read -r seconds name; do printf '  %6.2f s  %s\n' "$seconds" "$name"; done
exit "$status"
