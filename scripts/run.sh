#!/usr/bin/env bash
# Runs a program the way a newcomer expects: in a window on a desktop; on a
# machine with no display, in the terminal it is run from; with neither,
# or with a display that cannot be opened, into a PNG whose path is printed.
set -u
program=$1
shift
out=${PWD}/$(basename "$program").png
into_png() {
  local why=$1
  shift
  echo "$why: drawing into $out (press a key, or the program ends at the end of its input)." >&2
  GRAPH_DISPLAY="png:$out" "$program" "$@"
  rc=$?
  [ $rc -eq 0 ] && [ -s "$out" ] && echo "Picture written to $out" >&2
  exit $rc
}
terminal=no
if [ -t 1 ] && [ -n "${TERM:-}" ] && [ "${TERM}" != dumb ]; then terminal=yes; fi
[ -n "${GRAPH_DISPLAY:-}" ] || [ $terminal = yes ] && exec "$program" "$@"
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && into_png "No display" "$@"
# A display is named: the window is tried, and the PNG follows when the
# program says that the display could not be opened, or that it was built
# without the window.
log=$(mktemp)
# Standard error goes through tee into the log as well; the pipeline ends
# only when tee has written all of it.
{ "$program" "$@" 2>&1 >&3 3>&- | tee "$log" >&2; } 3>&1
rc=${PIPESTATUS[0]}
if [ $rc -eq 1 ] && grep -q ": cannot open display " "$log"; then
  rm -f "$log"
  into_png "The display could not be opened" "$@"
fi
if [ $rc -eq 1 ] && grep -q ": this build has no window adapter for display " "$log"; then
  rm -f "$log"
  into_png "This build has no window" "$@"
fi
rm -f "$log"
exit $rc
