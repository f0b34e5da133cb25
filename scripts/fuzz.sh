#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ as libFuzzer programs (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a given time, starting from its seed corpus.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]   (default: every target)
# New inputs gather in <build>/fuzz/corpus-<target>, findings in <build>/fuzz/findings;
# the seed corpus in the tree is only read. A finding worth keeping goes into
# fuzz/corpus/<target>/ by hand, so that the test command replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

build=${OSTREL_FUZZ_BUILD_DIR:-build/fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_SANITIZE=ON -DOSTREL_FUZZ=ON -DOSTREL_BUILD_TESTS=OFF
cmake --build "$build" --parallel "${OSTREL_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/fuzz/findings"
failed=0
for target in "${targets[@]}"; do
  work="$build/fuzz/corpus-$target"
  log="$build/fuzz/$target.log"
  mkdir -p "$work"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/fuzz/findings/$target-" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    result=ok
  else
    result="FINDING (see $log)"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  printf '%-14s %s runs in %s s (%s per second): %s\n' "$target" "${runs:-?}" "$seconds" "${rate:-?}" "$result"
done
exit $failed
