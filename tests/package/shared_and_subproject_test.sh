#!/usr/bin/env bash
# The two other ways a user takes the project:
# - built with shared libraries (-DBUILD_SHARED_LIBS=ON) and installed: the
#   programs, the CMake package's consumer and the pkg-config build of an
#   example run from the prefix, and the programs write the very bytes the
#   static build's programs write;
# - fetched into another project (FetchContent, that is add_subdirectory):
#   the consumer's default build makes the libraries and its own program,
#   none of the project's programs, tests, examples or benchmarks.
#
#   shared_and_subproject_test.sh SOURCE_DIR OVALBOTH OVALONE CMAKE_ARGS...
# OVALBOTH and OVALONE are the static build's programs; CMAKE_ARGS configure
# both builds as that one is (compiler, Extended, adapters).
set -euo pipefail
source_dir=$1
static_ovalboth=$2
static_ovalone=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
jobs=4
build() {  # build DIR: configure and build quietly, the log shown on failure
  local dir=$1
  shift
  { cmake "$@" -B "$dir" && cmake --build "$dir" -j "$jobs"; } >"$work/log" 2>&1 || { cat "$work/log"; fail "the build in $dir failed"; }
}

build "$work/shared" -S "$source_dir" -DBUILD_SHARED_LIBS=ON -DWORLDPLOT_BUILD_TESTS=OFF "$@"
prefix=$work/prefix
cmake --install "$work/shared" --prefix "$prefix" >/dev/null
for library in libworldplot libworldplot_platform; do
  [ -f "$prefix/lib/$library.so.1" ] || fail "no $library.so.1 in the prefix: $(ls "$prefix/lib")"
  [ ! -e "$prefix/lib/$library.a" ] || fail "a shared build installed $library.a"
done
# A program of the shared build links the libraries and the one shared C++
# runtime they use, and finds the libraries from its own place.
needed=$(readelf -d "$prefix/bin/ovalboth" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -qx 'libworldplot.so.1' <<<"$needed" || fail "ovalboth needs: $needed"
grep -qx 'libstdc++.so.6' <<<"$needed" || fail "ovalboth carries its own C++ runtime beside the libraries'"

# The programs' outputs, byte for byte: the picture, the frame's record, the
# plot file and what they print.
for program in ovalboth ovalone; do
  static_exe=$static_ovalboth
  [ "$program" = ovalone ] && static_exe=$static_ovalone
  for kind in static shared; do
    exe=$static_exe
    [ "$kind" = shared ] && exe=$prefix/bin/$program
    mkdir -p "$work/run-$kind"
    (cd "$work/run-$kind" && GRAPH_DISPLAY=png:$program.png,record:$program.txt "$exe" --plot "$program.plt" \
      </dev/null >"$program.out" 2>&1) || fail "$kind $program failed: $(cat "$work/run-$kind/$program.out")"
  done
  for file in "$program.png" "$program.txt" "$program.plt" "$program.out"; do
    cmp "$work/run-static/$file" "$work/run-shared/$file" || fail "the shared build's $program wrote another $file"
  done
done

# The CMake package's consumer and the pkg-config example, against the
# shared libraries.
build "$work/consumer" -S "$source_dir/tests/package/consumer" -DCMAKE_PREFIX_PATH="$prefix"
out=$(GRAPH_DISPLAY="record:$work/record.txt" "$work/consumer/consumer" </dev/null)
[ "$out" = "  8.0| 10.7" ] || fail "the consumer of the shared package printed '$out'"
pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs worldplot)
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++20 -o "$work/sine_png" "$source_dir/examples/sine_png.cpp" $pc_flags ||
  fail "sine_png does not build against the shared package with: $pc_flags"
(cd "$work" && LD_LIBRARY_PATH="$prefix/lib" ./sine_png sine.png >/dev/null) || fail "sine_png of the shared package failed"
[ "$(head -c 8 "$work/sine.png" | od -An -c | tr -d ' ')" = "211PNG\r\n032\n" ] || fail "sine_png drew no PNG"

# The project fetched into another one.
mkdir -p "$work/outer"
cp "$source_dir/tests/package/consumer/main.cpp" "$work/outer/"
cat >"$work/outer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(outer LANGUAGES CXX)
include(FetchContent)
FetchContent_Declare(worldplot SOURCE_DIR "$source_dir")
FetchContent_MakeAvailable(worldplot)
add_executable(consumer main.cpp)
target_compile_features(consumer PRIVATE cxx_std_20)
target_link_libraries(consumer PRIVATE worldplot::worldplot)
CMAKE
build "$work/outer/build" -S "$work/outer" "$@"
out=$(GRAPH_DISPLAY="record:$work/record.txt" "$work/outer/build/consumer" </dev/null)
[ "$out" = "  8.0| 10.7" ] || fail "the outer project's consumer printed '$out'"
strays=$(find "$work/outer/build" -type f -executable ! -name '*.so*' ! -path '*/CMakeFiles/*' ! -path "$work/outer/build/consumer")
[ -z "$strays" ] || fail "the outer project's default build made: $strays"
[ -f "$(find "$work/outer/build" -name libworldplot_platform.a | head -1)" ] || fail "the outer project built no platform library"

echo "shared build installed and run byte-identical to the static one; fetched into another project, only the libraries were built"
