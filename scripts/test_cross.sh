#!/usr/bin/env bash
# Builds and runs the tests of every cross preset, each under its qemu:
# a static build whose dump, plot streams and records are compared with the
# one golden set. make test runs i686 and s390x of them too. Then the
# optimised build by clang++, which make test leaves to its sanitizer build
# (clang too, unoptimised).
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in aarch64 i686 i686-soft s390x armhf ppc64el riscv64; do
  cmake --workflow --preset "$preset"
  scripts/skips.sh "build/$preset"
done
cmake --workflow --preset clang
scripts/skips.sh build/clang
