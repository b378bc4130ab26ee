#!/bin/sh
# Builds the three Debian packages from this tree into a scratch directory
# (default build-deb/): the tree is copied to <dir>/src and built there, so
# dpkg-buildpackage writes its .deb files into <dir> and nothing lands next
# to the checkout. The test suite runs separately (scripts/test.sh), so the
# package build skips it.
#
#   scripts/build-packages.sh [DIR]
set -eu
cd "$(dirname "$0")/.."
out=${1:-build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/src" "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
mkdir "$out/src"
# The files of the tree as it stands, edits included, builds excluded (and
# files deleted but not yet committed left out).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # shellcheck disable=SC2016
  git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf - | tar -xf - -C "$out/src"
else
  tar --exclude='./build*' --exclude=./out -cf - . | tar -xf - -C "$out/src"
fi
(cd "$out/src" &&
  DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=${JOBS:-2}" \
    dpkg-buildpackage -b -us -uc --build-profiles=nocheck >"$out/build.log" 2>&1) || {
  tail -n 40 "$out/build.log" >&2
  echo "Package build failed; the whole log is $out/build.log" >&2
  exit 1
}
rm -rf "$out/src"
ls "$out"/*.deb
