#!/usr/bin/env bash
# Checks the platform's rooms against the rules CONTRIBUTING.md gives them:
#   - only a file named for its system includes that system's headers: a
#     POSIX header (unistd.h, termios.h, poll.h, dlfcn.h, netdb.h, ...) only
#     a *_posix.cpp file, a Windows header (windows.h, winsock2.h,
#     ws2tcpip.h, io.h, ...) only a *_windows.cpp file, and the C headers
#     both have (fcntl.h, signal.h, sys/stat.h) only one of the two; no
#     header does. Only a *_posix.cpp file includes the build's choice of
#     the system's calls (posix_features.h), whose #if picks Linux's call or
#     the portable one beside it, and only a *_windows.cpp file a room's
#     Windows header (*_windows.h);
#   - each room includes only the rooms below it (screen/ and io/ none,
#     console/ only io/, plot/ io/ and console/, display/ screen/, console/
#     and io/), so that calls run one way down.
# Exit 1, naming every file and line that breaks one, if any does.
set -euo pipefail
cd "$(dirname "$0")/.."
src=platform/src
posix='(unistd|termios|poll|dlfcn|netdb|dirent|grp|pwd|langinfo|locale|strings|sys/(ioctl|select|socket|time|types|wait|un|mman|resource|uio|utsname|prctl|file|epoll|param|syscall|sysmacros)|sys/[a-z_]+/[a-z_/]+|netinet/[a-z_]+|arpa/[a-z_]+|linux/[a-z_]+|posix_features)\.h'
windows='(windows|winsock2|ws2tcpip|mswsock|iphlpapi|io|shellapi|winbase|winuser|wincon|wingdi|shlobj|objbase|wincodec|dwmapi|shellscalingapi|[a-z_]+_windows)\.h'
both='(fcntl|signal|sys/stat|errno|stdlib)\.h'
bad=0

# check FILES-PATTERN SIDE WHAT: every include of the headers that only SIDE
# files may include.
check() {
  local headers=$1 side=$2 what=$3
  while IFS= read -r hit; do
    file=${hit%%:*}
    case $file in
      $side) ;;
      *)
        echo "check_rooms.sh: $what outside a $side file: $hit" >&2
        bad=1
        ;;
    esac
  done < <(git ls-files "$src" | xargs grep -nE "^#include [<\"]([a-z]+/)?$headers[>\"]" || true)
}
check "$posix" '*_posix.cpp' "a POSIX header"
check "$windows" '*_windows.cpp' "a Windows header"
while IFS= read -r hit; do
  file=${hit%%:*}
  case $file in
    *_posix.cpp | *_windows.cpp) ;;
    *)
      echo "check_rooms.sh: a system header outside a *_posix.cpp or *_windows.cpp file: $hit" >&2
      bad=1
      ;;
  esac
done < <(git ls-files "$src" | xargs grep -nE "^#include [<\"]$both[>\"]" || true)

# room: the rooms it may include
declare -A allowed=(
  [screen]=""
  [io]=""
  [console]="io"
  [plot]="io console"
  [display]="screen console io"
)
for room in "${!allowed[@]}"; do
  while IFS= read -r hit; do
    included=${hit#*#include \"}
    included=${included%%/*}
    [ "$included" = "$room" ] && continue
    [ "$included" = platform ] && continue
    case " ${allowed[$room]} " in
      *" $included "*) ;;
      *)
        echo "check_rooms.sh: $room/ may not include $included/: $hit" >&2
        bad=1
        ;;
    esac
  done < <(git ls-files "$src/$room" | xargs grep -nE '^#include "[a-z_]+/' || true)
done

[ $bad -eq 0 ] || exit 1
echo "rooms: system headers only in *_posix.cpp and *_windows.cpp files, each system's in its own, every include one way down"
