#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang with the address and
# undefined-behaviour sanitizers) and runs each for a bounded time, starting
# from its committed corpus in fuzz/corpus/<target>/. Inputs found on the way
# go to a scratch directory, so the committed corpus stays small. A crash, a
# sanitizer report, a leak or an input that runs longer than the timeout fails
# the run; its input is kept in build/fuzz/artifacts/.
#
#   fuzz/run.sh [seconds per target]     (default 20, or FUZZ_SECONDS)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-20}}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# The targets as fuzz/CMakeLists.txt defines them.
mapfile -t targets <build/fuzz/fuzz/targets.txt

artifacts=$PWD/build/fuzz/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for target in "${targets[@]}"; do
  mkdir "$scratch/$target"
  log=$scratch/$target.log
  # Run in the scratch directory: nothing a target does lands in the tree.
  if (cd "$scratch" && "$OLDPWD/build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=5 \
        -rss_limit_mb=2048 -artifact_prefix="$artifacts/$target-" -print_final_stats=1 \
        "$scratch/$target" "$OLDPWD/fuzz/corpus/$target") >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} inputs in ${seconds}s, no failure"
  else
    echo "fuzz: $target FAILED; the end of its log:" >&2
    tail -n 40 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
