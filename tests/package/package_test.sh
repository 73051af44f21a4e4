#!/usr/bin/env bash
# Installs the built library into a scratch prefix, builds a small consumer
# against it with find_package(worldplot), and runs it with the recording
# adapter: it must print the world's limits and record its frame.
set -euo pipefail
build_dir=$1
source_dir=$2
cxx_flags=${3:-}   # the build's own flags (the sanitizer build needs them in the consumer too)
link_flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
# The licence travels with the package.
cmp "$source_dir/../../LICENSE" "$work/prefix/share/doc/worldplot/LICENSE"
cmake -S "$source_dir/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >/dev/null
cmake --build "$work/build" >/dev/null
out=$(GRAPH_DISPLAY="record:$work/record.txt" "$work/build/consumer" </dev/null)
[ "$out" = "  8.0| 10.7" ] || { echo "consumer printed '$out'"; exit 1; }
# The graphics start, the frame in dark grey around the screen area, the end
# marker (six lines) and the graphics end.
expected="InitGraph
ClearDevice
MoveTo 0 474
SetColor 8
LineTo 638 474
SetColor 8
LineTo 638 8
SetColor 8
LineTo 0 8
SetColor 8
LineTo 0 474
SetColor 8
Line 629 469 629 449
Line 629 449 609 449
Line 609 449 609 469
Line 609 469 629 469
Line 629 469 609 449
Line 609 469 629 449
CloseGraph"
record=$(cat "$work/record.txt")
[ "$record" = "$expected" ] || { echo "consumer recorded:"; echo "$record"; exit 1; }
echo "consumer built against the installed package, printed '$out' and recorded its frame"
