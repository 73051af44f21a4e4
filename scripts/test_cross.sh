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
# 32-bit Windows: its tests run under wine's 32-bit half where the machine has
# it (wine32, from the i386 architecture); without it the programs are built
# and their import tables checked.
if dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  cmake --workflow --preset windows-i686
  scripts/skips.sh build/windows-i686
else
  echo "test_cross.sh: no wine32 here (dpkg --add-architecture i386; apt-get install wine32:i386): windows-i686 is built, its programs' DLLs checked, nothing run"
  cmake --preset windows-i686
  cmake --build --preset windows-i686
  ctest --preset windows-i686 -R '^WindowsPrograms\.'
fi
cmake --workflow --preset clang
scripts/skips.sh build/clang
