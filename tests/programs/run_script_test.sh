#!/usr/bin/env bash
# scripts/run.sh, as make run uses it, on a machine with no display and no
# terminal: the picture goes into PROGRAM.png in the working directory, and
# the script says where. A named display that cannot be opened falls back
# to the same picture.
#
#   run_script_test.sh RUN_SH PROGRAM
set -u
run_sh=$(realpath "$1")
program=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
name=$(basename "$program")
status=0
check() {  # what: the run's exit code, its standard error, the picture
  local what=$1 rc=$2 err=$3
  if [ "$rc" -ne 0 ]; then echo "$what: exit $rc"; cat "$err"; status=1; fi
  if ! grep -q "Picture written to $dir/$name.png" "$err"; then echo "$what: no line saying where"; cat "$err"; status=1; fi
  if [ "$(head -c 8 "$name.png" | od -An -tx1 | tr -d ' ')" != 89504e470d0a1a0a ]; then
    echo "$what: no PNG in $dir/$name.png"; status=1
  fi
  rm -f "$name.png"
}
env -u DISPLAY -u WAYLAND_DISPLAY -u GRAPH_DISPLAY "$run_sh" "$program" </dev/null >out 2>err
check "no display" $? err
env -u WAYLAND_DISPLAY -u GRAPH_DISPLAY DISPLAY=:4711 "$run_sh" "$program" </dev/null >out 2>err
check "a display that cannot be opened" $? err
exit $status
