#!/usr/bin/env bash
# Checks the formatting and the rooms' includes (check_rooms.sh), then builds
# and runs every test: the release build (valgrind on both programs among
# them), the same with the platform built with only POSIX.1-2008 and XSI
# declared and every portable path taken (the posix preset: the paths macOS
# and the BSDs take), the release build with Soft80 as Extended
# (without the platform layer's own tests, the terminal and display tests,
# the browser preview test and the shared-and-subproject package test, which
# drive code that never sees the type: the release suite runs them), the
# cross builds under qemu for the 32-bit i686 (native x87 long double) and
# the big-endian s390x, then the release suite built by clang++ under the
# address and undefined-behaviour sanitizers (clang's set also checks every
# floating-point conversion to an integer; the whole tree is built with
# warnings as errors), then every fuzz target over its committed corpus and a
# fixed number of runs from a fixed seed (fuzz/run.sh fixed), so that every
# run gives the same result. The other cross presets, aarch64 among them
# (s390x covers a 64-bit Soft80 build under qemu, and big-endian too), and
# the optimised clang build run in scripts/test_cross.sh (make test-cross),
# to keep make test as short as it can be on two cores. Last, the Debian
# packages are built and checked (scripts/deb.sh). CONTRIBUTING.md's suites
# section has the time each part takes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check_format.sh
scripts/check_rooms.sh
# A preset's workflow (configure, build, test), then the tests it skipped and why.
suite() {
  cmake --workflow --preset "$1"
  scripts/skips.sh "build/$1"
}
# The Windows programs first, so that the release suite's wine tests find them.
suite windows-x64
suite release
# Without benchmarks, the package tests and the browser preview, which make
# no system call of the platform's the release suite has not made. Strict
# POSIX names neither dladdr (glibc declares it only as its own extension)
# nor a hardware handshake, so it leaves out the tests that need them:
# OnWeston's two that need libdecor's plugin found beside the library (the
# window finds it only in LIBDECOR_PLUGIN_DIR), and the serial line of the
# plot target test whose rows set CRTSCTS (rts is refused; the programs'
# serial tests expect the refusal). The tests themselves are built as in
# release and keep their Linux harness (prctl, /proc, openpty): the preset
# holds the product's calls to POSIX, not the tests'.
suite posix
suite soft
suite i686
suite s390x
# The sizes of a 64-bit long double (macOS on ARM, MSVC): compiled only.
cmake -S . -B build/ld64 -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-mlong-double-64 \
  -DWORLDPLOT_WARNINGS_AS_ERRORS=ON -DWORLDPLOT_BUILD_TESTS=OFF -DWORLDPLOT_WINDOW=OFF -DWORLDPLOT_PNG=OFF -DWORLDPLOT_INSTALL=OFF >/dev/null
cmake --build build/ld64 --target worldplot oval ovalboth_table ovalone_table
suite asan
fuzz/run.sh fixed
# The Debian packages, built from a copy of the tree and checked by lintian.
scripts/deb.sh
