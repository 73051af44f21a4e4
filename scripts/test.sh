#!/usr/bin/env bash
# Builds and runs every test: the release build (valgrind on both programs
# among them), the same with Soft80 as Extended, the aarch64 cross build under
# qemu, then the tests under the address and undefined-behaviour sanitizers,
# then every fuzz target for a bounded time (fuzz/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset release
cmake --workflow --preset soft
cmake --workflow --preset aarch64
cmake --workflow --preset asan
fuzz/run.sh
