#!/usr/bin/env bash
# make windows: both programs built for 64-bit and 32-bit Windows (the
# windows-x64 and windows-i686 presets), each set in a zip of its own in
# build/windows/ with the licence and a README for Windows users
# (docs/windows.md as README.txt, its line ends CR LF, beside the pages of
# the manual it links to).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(worldplot VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
out=build/windows
rm -rf "$out"
mkdir -p "$out"
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
for preset in windows-x64 windows-i686; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target ovalboth ovalone
  name=worldplot-$version-$preset
  stage=$out/$name
  mkdir -p "$stage/docs"
  # Without their symbols: a third of the size.
  triple=$([ "$preset" = windows-x64 ] && echo x86_64-w64-mingw32 || echo i686-w64-mingw32)
  for program in ovalboth ovalone; do "$triple-strip" -o "$stage/$program.exe" "build/$preset/$program/$program.exe"; done
  crlf LICENSE "$stage/LICENSE.txt"
  # The README's links lead into docs/ beside it.
  sed 's#](\([a-z-]*\.md\))#](docs/\1)#g' docs/windows.md >"$stage/README.md.tmp"
  crlf "$stage/README.md.tmp" "$stage/README.txt"
  rm "$stage/README.md.tmp"
  for page in usage plotting exit-codes window terminal; do crlf "docs/$page.md" "$stage/docs/$page.md"; done
  (cd "$out" && zip -q -r -X "$name.zip" "$name")
  echo "windows.sh: $out/$name.zip"
done
