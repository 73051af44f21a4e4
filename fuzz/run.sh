#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang with the address and
# undefined-behaviour sanitizers) and runs each of them, starting from its
# committed corpus in fuzz/corpus/<target>/. Inputs found on the way go to a
# fresh, empty scratch directory, so the committed corpus stays small. A crash,
# a sanitizer report, a leak or an input that runs longer than the timeout
# fails the run; its input is kept in build/fuzz/artifacts/.
#
#   fuzz/run.sh [fixed]              every committed input, then a fixed number
#                                    of runs from a fixed seed: the same inputs,
#                                    and so the same result, every time (make test)
#   fuzz/run.sh random [seconds]     a random seed for a bounded time per target
#                                    (default 20, or FUZZ_SECONDS) (make fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-fixed}
case "$mode" in
  fixed) ;;
  random) seconds=${2:-${FUZZ_SECONDS:-20}} ;;
  *)
    echo "usage: fuzz/run.sh [fixed | random [seconds]]" >&2
    exit 2
    ;;
esac

# The seed and the number of runs of the fixed mode. A target runs from
# thousands to hundreds of thousands of inputs a second under the sanitizers;
# each count is about 10-15 s of work here.
seed=1
declare -A runs=(
  [clip_line_fuzz]=2000000
  [device_map_fuzz]=1000000
  [trace_oval_fuzz]=500
  [number_text_fuzz]=1000
  [text_block_fuzz]=60000
  [plot_name_fuzz]=2000000
  [escape_sequence_fuzz]=500000
  [term_replies_fuzz]=500000
  [preview_reader_fuzz]=3000
  [label_text_fuzz]=60000
)

# Seconds one input may take before it counts as a hang: 5, or more for a
# target whose largest inputs are slow by design. The tracer's largest point
# count (32767 a branch) takes about 2 s alone under the sanitizers, and
# several times that where the targets share a loaded machine's processors.
declare -A timeouts=(
  [trace_oval_fuzz]=60
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# The targets as fuzz/CMakeLists.txt defines them.
mapfile -t targets <build/fuzz/fuzz/targets.txt
if [ "$mode" = fixed ]; then
  for target in "${targets[@]}"; do
    if [ -z "${runs[$target]:-}" ]; then
      echo "fuzz/run.sh: no number of runs for $target; add it to the table in fuzz/run.sh" >&2
      exit 1
    fi
  done
fi

artifacts=$PWD/build/fuzz/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One target's run; its line goes to $scratch/<target>.result, and a failure
# leaves <target>.failed beside it.
run_target() {
  local target=$1
  mkdir "$scratch/$target"
  local log=$scratch/$target.log
  local result=$scratch/$target.result
  local corpus=$PWD/fuzz/corpus/$target
  local options=(-timeout="${timeouts[$target]:-5}" -rss_limit_mb=2048 -artifact_prefix="$artifacts/$target-" -print_final_stats=1)
  local dirs
  if [ "$mode" = fixed ]; then
    # libFuzzer is deterministic for one process from a given seed and
    # corpus order, as long as nothing else steers it. The committed inputs
    # are named in a list in C-locale order rather than read as a directory,
    # whose listing order is the file system's; the scratch directory is not
    # re-read on a timer (-reload=0); and the operands of the target's
    # comparisons are not mutated into inputs (-use_cmp=0), since among them
    # are addresses, which change from run to run. The stack depth it also
    # counts is the same wherever the stack starts (cmake/ProjectFlags.cmake).
    find "$corpus" -type f -print | LC_ALL=C sort | paste -sd, - >"$scratch/$target.seeds"
    options+=(-seed="$seed" -runs="${runs[$target]}" -reload=0 -use_cmp=0 -seed_inputs=@"$scratch/$target.seeds")
    dirs=("$scratch/$target")
  else
    options+=(-max_total_time="$seconds")
    dirs=("$scratch/$target" "$corpus")
  fi
  local start=$SECONDS
  # Run in the scratch directory: nothing a target does lands in the tree.
  if (cd "$scratch" && "$OLDPWD/build/fuzz/fuzz/$target" "${options[@]}" "${dirs[@]}") >"$log" 2>&1; then
    local executed found
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    found=$(sed -n 's/^stat::new_units_added: *//p' "$log")
    if [ "$mode" = fixed ]; then
      echo "fuzz: $target: ${executed:-?} inputs from seed $seed, ${found:-?} with new coverage, in $((SECONDS - start))s, no failure" >"$result"
    else
      echo "fuzz: $target: ${executed:-?} inputs in ${seconds}s ($(sed -n 's/^INFO: Seed: /seed /p' "$log")), ${found:-?} with new coverage, no failure" >"$result"
    fi
  else
    { echo "fuzz: $target FAILED; the end of its log:"; tail -n 40 "$log"; } >"$result"
    touch "$scratch/$target.failed"
  fi
}

# The targets run side by side, one to a processor this shell may use
# (FUZZ_JOBS sets another number): each is one process from its own seed and
# corpus, so its result does not depend on what runs beside it. The lines come
# in the order of the targets.
jobs=${FUZZ_JOBS:-$(nproc)}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  if [ -e "$scratch/$target.failed" ]; then
    cat "$scratch/$target.result" >&2
    failed+=("$target")
  else
    cat "$scratch/$target.result"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
