#!/usr/bin/env bash
# The Windows program's window under wine, on a private Xvfb with a window
# manager (openbox), as a user sees it:
#   - it opens at the largest whole scale at which the frame, the window's
#     frame and its title bar fit the screen, and its title is the program's
#     name and, once it waits, ": press a key to end";
#   - made smaller by the window manager, it shows the frame at the scale
#     it then holds, centred on black;
#   - its client area is the PNG of the same run enlarged by that scale,
#     pixel for pixel, and that PNG's pixels are the golden picture's (a
#     4-bit palette PNG, as the Linux build writes);
#   - on a screen too small for the frame at 1:1 with the title bar, it
#     opens as large as the screen holds and shows the frame scaled down
#     (as SCALED_PNG.exe scales the PNG);
#   - a key ends the run with exit code 0, and so does the window
#     manager's close button, clicked;
#   - keys read as the key operations give them (KEYS.exe prints them):
#     function and cursor keys as 0 and their scan code, the others as
#     their characters.
# Each case has its own server and window manager.
#
#   window_under_wine.sh WINE PROGRAM.exe GOLDEN.png SCALED_PNG.exe KEYS.exe
set -euo pipefail
wine=$1
exe=$(realpath "$2")
golden=$(realpath "$3")
scaled=$(realpath "$4")
keys=$(realpath "$5")
name=$(basename "$exe" .exe)
work=$(mktemp -d)
server=""
manager=""
program=""

cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -d "$work/prefix" ] && WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window_under_wine.sh: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local tries=$((limit * 10))
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

# The server picks a free display itself and writes its number (-displayfd).
start_display() {
  local geometry=$1
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  server=$!
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=:$(head -n 1 "$work/display")
  openbox >/dev/null 2>&1 &
  manager=$!
  wait_for 20 xprop -root _NET_SUPPORTING_WM_CHECK || fail "openbox did not start"
}

stop_display() {
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  kill "$manager" "$server" 2>/dev/null || true
  wait "$manager" "$server" 2>/dev/null || true
  manager=""
  server=""
}

# The window has the keyboard's focus, so that the keys typed next are its.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }
focus() {
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  wait_for 20 focused || fail "the window did not get the keyboard's focus"
}

window_waiting() { xdotool search --name "^$name: press a key to end\$" >"$work/window"; }

# The picture a window of width x height ($2, $3) shows of the PNG $1 when
# it is smaller than the frame, into $4.
shrunk() { WINEPREFIX=$work/prefix WINEDEBUG=-all "$wine" "$scaled" "$1" "$2" "$3" "$4" </dev/null; }

# Runs the program in a window on a screen of $1 until it waits for its key;
# sets `window` and checks the scale it opened with ($2; 0: smaller than the
# frame, as wide as it and as high as the screen holds).
open_window() {
  local geometry=$1 scale=$2
  start_display "$geometry"
  rm -f "$work/picture.png" "$work/rc"
  (
    cd "$work"
    set +e
    WINEPREFIX=$work/prefix WINEDEBUG=-all GRAPH_DISPLAY="window,png:$work/picture.png" \
      "$wine" "$exe" </dev/null >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
  ) &
  program=$!
  # A new prefix is made first: that takes wine some seconds.
  wait_for 90 window_waiting || fail "no window titled '$name: press a key to end' on $geometry: $(cat "$work/err")"
  window=$(head -n 1 "$work/window")
  local width height
  width=$(xwininfo -id "$window" | awk '/^  Width:/ {print $2}')
  height=$(xwininfo -id "$window" | awk '/^  Height:/ {print $2}')
  # The frame is complete once the title asks for the key, but its last
  # paint may still be on its way to the server: the window is looked at
  # until it shows the golden picture, or for 20 s.
  if [ "$scale" = 0 ]; then
    [ "$width" = 640 ] && [ "$height" -lt 480 ] ||
      fail "on $geometry the window is ${width}x$height, not 640 wide and lower than the frame"
    shrunk "$golden" "$width" "$height" "$work/expected.ppm"
  else
    [ "$width" = $((640 * scale)) ] && [ "$height" = $((480 * scale)) ] ||
      fail "on $geometry the window is ${width}x$height, not the frame at scale $scale"
    pngtopnm "$golden" | pamenlarge "$scale" >"$work/expected.ppm"
  fi
  look "$work/expected.ppm" "$work/window.ppm" || true
}

# A screenshot of the window into $2 that equals $1.
shows() {
  xwd -id "$window" -silent | xwdtopnm 2>/dev/null >"$2" || true
  cmp -s "$1" "$2"
}

# Screenshots of the window into $2 until one equals $1, for 20 s at most.
look() { wait_for 20 shows "$1" "$2"; }

# The run has ended with exit code 0; its window's pixels are its PNG's
# enlarged by $1, and the PNG's pixels are the golden picture's.
check_run() {
  local scale=$1
  wait_for 30 test -s "$work/rc" || fail "the program did not end"
  wait "$program" 2>/dev/null || true
  program=""
  [ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc"): $(cat "$work/err")"
  [ -s "$work/picture.png" ] || fail "no PNG was written"
  # Bit depth 4, colour type 3 (palette): bytes 24 and 25 of the file.
  [ "$(od -An -tu1 -j24 -N2 "$work/picture.png" | tr -s ' ')" = " 4 3" ] || fail "the PNG is no 4-bit palette picture"
  pngtopnm "$work/picture.png" >"$work/picture.ppm"
  pngtopnm "$golden" | cmp -s - "$work/picture.ppm" || fail "the PNG's pixels differ from $golden"
  if [ "$scale" = 0 ]; then
    shrunk "$work/picture.png" "$(pamfile "$work/window.ppm" | awk '{print $4}')" \
      "$(pamfile "$work/window.ppm" | awk '{print $6}')" "$work/picture-shrunk.ppm"
    cmp -s "$work/picture-shrunk.ppm" "$work/window.ppm" || fail "the window's pixels differ from the PNG scaled down"
  else
    pamenlarge "$scale" "$work/picture.ppm" | cmp -s - "$work/window.ppm" ||
      fail "the window's pixels differ from the PNG enlarged $scale times"
  fi
  stop_display
}

# A key typed into the window (through the server, as a keyboard types it).
# 1300 x 990 holds the frame twice over with wine's frame and title bar.
open_window 1300x990x24 2
# Made 1000 x 700 by the window manager, as a user drags its corner: the
# frame at scale 1, centred, on black.
xdotool windowsize "$window" 1000 700
pngtopnm "$golden" | pnmpad -black -left 180 -right 180 -top 110 -bottom 110 >"$work/resized.ppm"
look "$work/resized.ppm" "$work/resized-window.ppm" ||
  fail "made 1000 x 700, the window does not show the frame at scale 1 centred on black"
focus
xdotool key --clearmodifiers space
check_run 2

# The close button, clicked: openbox puts it at the right end of the title
# bar. 1300 x 980 holds the frame twice over, but not with the title bar.
open_window 1300x980x24 1
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
x=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print $4}')
y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {print $4}')
: "$left" "$bottom"
# A click that the window manager took for something else (the pointer just
# arrived) is made again.
for attempt in 1 2 3 4 5; do
  xdotool mousemove $((x + 640 + right - 11)) $((y - top + 10))
  sleep 0.3
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
  wait_for 5 test -s "$work/rc" && break
done
check_run 1
# A screen of 800 x 480, as small displays have: no room for the frame at
# 1:1 with the title bar.
open_window 800x480x24 0
focus
xdotool key --clearmodifiers Return
check_run 0
# Keys typed into the window of KEYS.exe.
name=window_keys
start_display 1300x990x24
rm -f "$work/rc"
(
  cd "$work"
  set +e
  WINEPREFIX=$work/prefix WINEDEBUG=-all "$wine" "$keys" 16 </dev/null >"$work/keys" 2>"$work/err"
  echo $? >"$work/rc"
) &
program=$!
wait_for 90 window_waiting || fail "no window titled '$name: press a key to end': $(cat "$work/err")"
window=$(head -n 1 "$work/window")
focus
xdotool key --clearmodifiers F5 Up Home Delete F10 F11 a ctrl+b Return Escape
wait_for 30 test -s "$work/rc" || fail "the keys did not all come"
program=""
got=$(tr '\n' ' ' <"$work/keys")
[ "$got" = "0 63 0 72 0 71 0 83 0 68 0 133 97 2 13 27 " ] ||
  fail "F5 Up Home Delete F10 F11 a ctrl+b Return Escape read as $got"
stop_display
echo "window_under_wine.sh: the window showed the PNG's pixels; a key and the close button ended the run with 0"
