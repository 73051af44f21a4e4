#!/usr/bin/env bash
# Builds and runs every test: the release build, then the same tests under
# the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset release
cmake --workflow --preset asan
