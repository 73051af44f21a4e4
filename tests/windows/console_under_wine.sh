#!/usr/bin/env bash
# Runs a Windows test program that makes a console of its own under wine:
# wine's console needs a display, so a private Xvfb is started for it, and
# the run has a wine prefix of its own.
#
#   console_under_wine.sh WINE TEST.exe ARGUMENTS...
set -euo pipefail
wine=$1
shift
work=$(mktemp -d)
server=""

cleanup() {
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number (-displayfd).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || {
  echo "console_under_wine.sh: Xvfb did not start" >&2
  exit 1
}
export DISPLAY=:$(head -n 1 "$work/display")
WINEPREFIX=$work/prefix WINEDEBUG=-all "$wine" "$@" </dev/null
