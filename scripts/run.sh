#!/usr/bin/env bash
# Runs a program the way a newcomer expects: in a window on a desktop; on a
# machine with no display, into a PNG whose path is printed.
set -u
program=$1
shift
if [ -z "${GRAPH_DISPLAY:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  out=${PWD}/$(basename "$program").png
  echo "No display: drawing into $out (press a key, or the program ends at the end of its input)." >&2
  GRAPH_DISPLAY="png:$out" "$program" "$@"
  rc=$?
  [ $rc -eq 0 ] && echo "Picture written to $out" >&2
  exit $rc
fi
exec "$program" "$@"
