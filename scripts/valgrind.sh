#!/usr/bin/env bash
# Runs programs headless under valgrind's memcheck: no memory error and no
# definite leak, exit code 0, and the PNG written.
#
#   scripts/valgrind.sh PROGRAM...
#
# Each program runs in a fresh directory with GRAPH_DISPLAY=png:FILE, no
# desktop display and standard input from /dev/null (the key wait ends at the
# end of the input). The programs must be built without the sanitizers.
# Valgrind computes x87 extended values in double precision, so this run
# checks memory only, not the picture's last pixels.
set -u
if [ $# -eq 0 ]; then
  echo "usage: $0 PROGRAM..." >&2
  exit 2
fi
if ! command -v valgrind >/dev/null; then
  echo "valgrind.sh: valgrind is not installed" >&2
  exit 1
fi

status=0
for program in "$@"; do
  program=$(realpath "$program")
  name=$(basename "$program")
  dir=$(mktemp -d)
  log=$dir/valgrind.log
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY GRAPH_DISPLAY="png:$dir/$name.png" \
     valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
              --show-leak-kinds=definite --log-file="$log" "$program" </dev/null >"$dir/stdout" 2>"$dir/stderr")
  rc=$?
  if [ $rc -ne 0 ] || [ -s "$log" ] || [ ! -s "$dir/$name.png" ]; then
    echo "valgrind: $name FAILED (exit $rc)" >&2
    cat "$log" "$dir/stderr" >&2 2>/dev/null
    [ -s "$dir/$name.png" ] || echo "valgrind: $name wrote no picture" >&2
    status=1
  else
    echo "valgrind: $name: no error, no leak"
  fi
  rm -rf "$dir"
done
exit $status
