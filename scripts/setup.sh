#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# As root it runs apt-get; otherwise it prints the command to run.
#
#   scripts/setup.sh run     what building and running the programs needs
#   scripts/setup.sh deb     that, and what building the Debian packages and
#                            checking them needs (make deb)
#   scripts/setup.sh test    all of that, and what the tests, the sanitizer
#                            and fuzz runs and the benchmarks need (the default)
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  libpng-dev libsdl2-dev libdecor-0-plugin-1-cairo
)
deb_packages=(
  debhelper lintian python3
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libmpfr-dev g++-aarch64-linux-gnu g++-i686-linux-gnu g++-s390x-linux-gnu
  g++-arm-linux-gnueabihf g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu qemu-user googletest
  xvfb xdotool x11-apps x11-utils openbox fluxbox twm feh libsixel-bin
  xserver-xorg-core xserver-xorg-video-dummy
  weston xwayland libegl1 libegl-mesa0 libgles2 libgl1-mesa-dri
  hp2xx netpbm
  cups cups-client
  chromium librsvg2-bin libxml2-utils
  clang libclang-rt-dev
  valgrind python3 man-db
  libcairo2-dev
  xterm kitty mlterm tmux screen fonts-dejavu-core
  clang-format
  hyperfine
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 zip
)

case ${1:-test} in
  run) packages=("${run_packages[@]}") ;;
  deb) packages=("${run_packages[@]}" "${deb_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${deb_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|deb|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These packages are missing. Install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
