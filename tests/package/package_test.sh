#!/usr/bin/env bash
# Installs the built library into a scratch prefix and builds a small consumer
# against it with find_package(worldplot).
set -euo pipefail
build_dir=$1
source_dir=$2
cxx_flags=${3:-}   # the build's own flags (the sanitizer build needs them in the consumer too)
link_flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$source_dir/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >/dev/null
cmake --build "$work/build" >/dev/null
out=$("$work/build/consumer")
[ "$out" = "  8.0| 10.7" ] || { echo "consumer printed '$out'"; exit 1; }
echo "consumer built against the installed package and printed '$out'"
