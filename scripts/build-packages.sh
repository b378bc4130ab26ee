#!/bin/sh
# Builds the Debian packages from this tree into a scratch directory
# (default build-deb/): the tree is copied to <dir>/src and built there, so
# dpkg-buildpackage writes its .deb files into <dir> and nothing lands next
# to the checkout.
#
#   scripts/build-packages.sh [--with-tests] [--as USER] [DIR]
#
# Without --with-tests the build skips the test suite (the nocheck profile),
# as the set-up does. With it, dpkg-buildpackage runs the whole suite in its
# test step, as Debian's build machines do, and the build fails when a test
# does. --as USER (only for root) builds as that ordinary user, in a
# directory that user owns, with a home of its own inside it: nothing of
# that build runs as root.
set -eu
cd "$(dirname "$0")/.."
checks=no
user=
while [ $# -gt 0 ]; do
  case $1 in
  --with-tests) checks=yes ;;
  --as) user=$2; shift ;;
  -*) echo "usage: $0 [--with-tests] [--as USER] [DIR]" >&2; exit 2 ;;
  *) break ;;
  esac
  shift
done
out=${1:-build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/src" "$out/build-home" "$out"/*.deb "$out"/*.ddeb "$out"/*.buildinfo "$out"/*.changes "$out/build.log"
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

jobs=${JOBS:-2}
if [ $checks = yes ]; then
  set -- env DEB_BUILD_OPTIONS="noautodbgsym parallel=$jobs" dpkg-buildpackage -b -us -uc
else
  set -- env DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$jobs" \
    dpkg-buildpackage -b -us -uc --build-profiles=nocheck
fi
if [ -n "$user" ]; then
  mkdir -p "$out/build-home"
  chown -R "$user" "$out"
  set -- runuser -u "$user" -- env HOME="$out/build-home" "$@"
fi
(cd "$out/src" && "$@" >"$out/build.log" 2>&1) || {
  tail -n 60 "$out/build.log" >&2
  echo "Package build failed; the whole log is $out/build.log" >&2
  exit 1
}
[ $checks = no ] || grep -E '^[0-9]+% tests passed' "$out/build.log" || true
rm -rf "$out/src" "$out/build-home"
ls "$out"/*.deb
