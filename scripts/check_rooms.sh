#!/usr/bin/env bash
# Checks the platform's rooms against the rules CONTRIBUTING.md gives them:
#   - only a file named for its system (*_posix.cpp) includes a system header
#     (unistd.h, termios.h, poll.h, fcntl.h, signal.h, dlfcn.h, netdb.h, ...),
#     and no header does; only such a file includes the build's choice of the
#     system's calls (posix_features.h), whose #if picks Linux's call or the
#     portable one beside it;
#   - each room includes only the rooms below it (screen/ and io/ none,
#     console/ only io/, plot/ io/ and console/, display/ screen/, console/
#     and io/), so that calls run one way down.
# Exit 1, naming every file and line that breaks one, if any does.
set -euo pipefail
cd "$(dirname "$0")/.."
src=platform/src
system='(unistd|termios|poll|fcntl|signal|dlfcn|netdb|dirent|grp|pwd|langinfo|locale|strings|sys/[a-z_/]+|netinet/[a-z_]+|arpa/[a-z_]+|linux/[a-z_]+|posix_features)\.h'
bad=0

while IFS= read -r hit; do
  file=${hit%%:*}
  case $file in
    *_posix.cpp) ;;
    *)
      echo "check_rooms.sh: a system header outside a *_posix.cpp file: $hit" >&2
      bad=1
      ;;
  esac
done < <(git ls-files "$src" | xargs grep -nE "^#include [<\"]$system[>\"]" || true)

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
echo "rooms: system headers only in *_posix.cpp files, every include one way down"
