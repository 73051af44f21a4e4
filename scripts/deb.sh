#!/usr/bin/env bash
# make deb: the Debian packages of debian/, built from a copy of the tree in
# build/deb/ and left there, then checked:
#   - lintian reports no error and no warning on them (where lintian is
#     installed; scripts/setup.sh test installs it);
#   - unpacked, the manual's links lead to files that are there, and
#     ovalboth from the package, with the package's libraries, draws the
#     golden picture.
# The package build's own tests are left out (DEB_BUILD_OPTIONS=nocheck):
# make test runs them. A packager who runs dpkg-buildpackage in the tree gets
# them (CONTRIBUTING.md, Test labels).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/deb
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
source=$out/worldplot-$version
rm -rf "$out"
mkdir -p "$source"

# The tree as git knows it, tracked or new, without what it ignores (build/);
# outside a git work tree, everything but build/.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$source"
else
  tar --exclude=./build -cf - . | tar -xf - -C "$source"
fi

jobs=$(nproc)
echo "deb: building the packages in $out (log in $out/build.log)"
(cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b -Pnocheck) \
  >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; echo "deb: the package build failed" >&2; exit 1; }
# The debug symbols' packages aside, so that build/deb/*.deb are the four
# packages to install.
mkdir -p "$out/debug"
mv "$out"/*-dbgsym_*.deb "$out/debug/"
debs=("$out"/*.deb)
printf 'deb: %s\n' "${debs[@]##*/}"

if command -v lintian >/dev/null; then
  # Every tag lintian reports, errors and warnings failing the check; the
  # informational ones are shown.
  lintian --display-info --fail-on error,warning "${debs[@]}" "$out"/debug/*.deb || { echo "deb: lintian reports the above" >&2; exit 1; }
  echo "deb: lintian reports no error and no warning"
else
  echo "deb: lintian is not installed (scripts/setup.sh test installs it): the packages are not checked by it"
fi

root=$PWD/$out/unpacked
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
python3 scripts/check_links.py "$root/usr/share/doc/worldplot" || { echo "deb: the packaged manual has broken links" >&2; exit 1; }
libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
(cd "$out" && env -u DISPLAY -u WAYLAND_DISPLAY LD_LIBRARY_PATH="$libdir" GRAPH_DISPLAY=png:ovalboth.png \
  "$root/usr/bin/ovalboth" </dev/null >ovalboth.log 2>&1) || { cat "$out/ovalboth.log"; echo "deb: the packaged ovalboth failed" >&2; exit 1; }
cmp "$out/ovalboth.png" tests/golden/ovalboth.png || { echo "deb: the packaged ovalboth drew another picture" >&2; exit 1; }
echo "deb: the packaged ovalboth draws the golden picture, and the packaged manual's links hold"
