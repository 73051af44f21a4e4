#!/usr/bin/env bash
# Runs a program the way a newcomer expects: in a window on a desktop; on a
# machine with no display, in the terminal it is run from; with neither,
# into a PNG whose path is printed.
set -u
program=$1
shift
terminal=no
if [ -t 1 ] && [ -n "${TERM:-}" ] && [ "${TERM}" != dumb ]; then terminal=yes; fi
if [ -z "${GRAPH_DISPLAY:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $terminal = no ]; then
  out=${PWD}/$(basename "$program").png
  echo "No display: drawing into $out (press a key, or the program ends at the end of its input)." >&2
  GRAPH_DISPLAY="png:$out" "$program" "$@"
  rc=$?
  [ $rc -eq 0 ] && echo "Picture written to $out" >&2
  exit $rc
fi
exec "$program" "$@"
