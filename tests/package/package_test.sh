#!/usr/bin/env bash
# Installs the built library into a scratch prefix, builds a small consumer
# against it with find_package(worldplot), and runs it with the recording
# adapter: it must print the world's limits and record its frame.
set -euo pipefail
build_dir=$1
source_dir=$2
cxx_flags=${3:-}   # the build's own flags (the sanitizer build needs them in the consumer too)
link_flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
fail() { echo "$*"; exit 1; }
# The licence travels with the package, and the manual with its pictures and
# the examples, every link of it leading to a file that is there.
top=$source_dir/../..
doc=$prefix/share/doc/worldplot
cmp "$top/LICENSE" "$doc/LICENSE"
for file in README.md CONTRIBUTING.md CHANGELOG.md docs/library.md docs/usage.md docs/ovalboth.png \
  examples/sine_png.cpp examples/CMakeLists.txt; do
  [ -f "$doc/$file" ] || fail "no $file in $doc"
done
python3 "$top/scripts/check_links.py" "$doc" || fail "the installed manual has links that lead nowhere"

# One release: the version and date of CHANGELOG.md's first release heading
# are what the programs, the manual pages, the pkg-config file and the CMake
# package say.
release=$(sed -n 's/^## \([0-9][0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$top/CHANGELOG.md" | head -1)
version=${release% *}
date=${release#* }
[ -n "$version" ] || fail "CHANGELOG.md names no release"
if command -v dpkg-parsechangelog >/dev/null; then
  deb_version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
  deb_date=$(date -u -d "$(dpkg-parsechangelog -l "$top/debian/changelog" -S Date)" +%Y-%m-%d)
  [ "$deb_version $deb_date" = "$version $date" ] || fail "debian/changelog is $deb_version of $deb_date"
fi
grep -qx "Version: $version" "$prefix/lib/pkgconfig/worldplot.pc" || fail "worldplot.pc: $(grep Version "$prefix/lib/pkgconfig/worldplot.pc")"
grep -q "PACKAGE_VERSION \"$version\"" "$prefix/lib/cmake/worldplot/worldplotConfigVersion.cmake" ||
  fail "the CMake package's version is not $version"
# Headers and libraries under the project's own names: nothing beside
# worldplot/ in the include folder, no library not called libworldplot*.
[ "$(ls "$prefix/include")" = "worldplot" ] || fail "include/ holds: $(ls "$prefix/include")"
[ -f "$prefix/include/worldplot/platform/graphics.h" ] || fail "no worldplot/platform/graphics.h"
others=$(find "$prefix/lib" -mindepth 1 -maxdepth 1 -name 'lib*' ! -name 'libworldplot.*' ! -name 'libworldplot_platform.*')
[ -z "$others" ] || fail "libraries under other names: $others"

# The programs run from the prefix. The options their --help lists and the
# display adapters their error line names (both made from the tables the
# program parses with) are what the manual page and the completion must know.
for program in ovalboth ovalone; do
  exe=$prefix/bin/$program
  [ "$("$exe" --version | head -1)" = "$program $version" ] || fail "$program --version: $("$exe" --version)"
  long=$("$exe" --help | awk 'length > 79')
  [ -z "$long" ] || fail "$program --help has lines over 79 columns: $long"
  options=$("$exe" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
  refusal=$(GRAPH_DISPLAY=bogus "$exe" </dev/null 2>&1 || true)
  adapters=$(echo "$refusal" | sed -n 's/.*(use \(.*\), joined by commas).*/\1/p' |
    sed 's/ or /, /' | tr -d ',' | tr ' ' '\n')
  [ "$(echo "$adapters" | wc -l)" -ge 8 ] || fail "$program names the adapters: $adapters"

  page=$prefix/share/man/man1/$program.1
  upper=$(tr a-z A-Z <<<"$program")
  grep -qx ".TH $upper 1 \"$date\" \"worldplot $version\" \"User Commands\"" "$page" ||
    fail "$program.1 is not dated $date for worldplot $version: $(grep '^\.TH' "$page")"
  MANWIDTH=100 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" || fail "man -l $page failed"
  [ ! -s "$work/page.err" ] || fail "man -l $page warns: $(cat "$work/page.err")"
  # The sections, in the order of man-pages(7).
  sections=$(grep -E '^[A-Z][A-Z ]+$' "$work/page.txt" | tr '\n' ',')
  [ "$sections" = "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,ENVIRONMENT,FILES,EXAMPLES,SEE ALSO," ] ||
    fail "$program.1's sections: $sections"
  grep -q '^   Keys$' "$work/page.txt" || fail "$program.1 has no subsection Keys"
  for word in $options $adapters; do
    grep -qF -- "$word" "$work/page.txt" || fail "$program.1 does not mention $word"
  done
  grep -qF "$program --plot oval.plt" "$work/page.txt" || fail "$program.1's examples name another program"

  completion=$prefix/share/bash-completion/completions/$program
  complete() {  # the words the completion offers for the command line "$@" (the last word being completed)
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _oval_programs; printf "%s\n" "${COMPREPLY[@]}"' \
      _ "$completion" "$program" "$@" | sort
  }
  [ "$(complete -- | grep -v '^--$')" = "$options" ] || fail "$program completes options: $(complete --)"
  [ "$(complete --serial 19200,r)" = "19200,rts" ] || fail "$program completes a flow mode: $(complete --serial 19200,r)"
  [ "$(complete --plot CO)" = "COM1" ] || fail "$program completes a port: $(complete --plot CO)"
  [ -z "$(complete -- --p)" ] || fail "$program completes an option after --"
done
cmake -S "$source_dir/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >/dev/null
cmake --build "$work/build" >/dev/null
out=$(GRAPH_DISPLAY="record:$work/record.txt" "$work/build/consumer" </dev/null)
[ "$out" = "  8.0| 10.7" ] || { echo "consumer printed '$out'"; exit 1; }
# The graphics start, the frame in dark grey around the screen area, the end
# marker (six lines) and the graphics end.
expected="InitGraph
ClearDevice
MoveTo 0 474
SetColor 8
LineTo 638 474
SetColor 8
LineTo 638 8
SetColor 8
LineTo 0 8
SetColor 8
LineTo 0 474
SetColor 8
Line 629 469 629 449
Line 629 449 609 449
Line 609 449 609 469
Line 609 469 629 469
Line 629 469 609 449
Line 609 469 629 449
CloseGraph"
record=$(cat "$work/record.txt")
[ "$record" = "$expected" ] || { echo "consumer recorded:"; echo "$record"; exit 1; }
# The examples build against the installed package too, and draw.
cmake -S "$source_dir/../../examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >/dev/null
cmake --build "$work/examples" >/dev/null
(cd "$work" && examples/sine_png sine.png >/dev/null)
[ "$(head -c 8 "$work/sine.png" | od -An -c | tr -d ' ')" = "211PNG\r\n032\n" ] || fail "sine_png drew no PNG"

# The same example built without CMake, from the pkg-config file, draws the
# same picture.
pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs worldplot) ||
  fail "pkg-config finds no worldplot"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++20 $cxx_flags -o "$work/sine_png_pc" "$source_dir/../../examples/sine_png.cpp" $pc_flags $link_flags ||
  fail "sine_png does not build with: $pc_flags"
(cd "$work" && ./sine_png_pc sine_pc.png >/dev/null)
cmp "$work/sine.png" "$work/sine_pc.png" || fail "sine_png built by pkg-config drew another picture"

# README's example of the library builds the same way and draws its page
# into both of its files.
awk '/^```cpp$/ { on = 1; next } /^```$/ { on = 0 } on' "$top/README.md" >"$work/readme.cpp"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++20 $cxx_flags -o "$work/readme" "$work/readme.cpp" $pc_flags $link_flags || fail "README's example does not build"
(cd "$work" && GRAPH_DISPLAY= ./readme </dev/null) || fail "README's example failed"
[ -s "$work/page.png" ] && [ -s "$work/page.plt" ] || fail "README's example drew no page.png and page.plt"

echo "programs, manual pages, completion and examples installed or built; consumer built against the installed package, printed '$out' and recorded its frame"
