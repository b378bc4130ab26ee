#!/bin/sh
# Runs clx_readme_queue against the driver package's installed PPD location
# without installing it: the package is extracted into a scratch root and, in
# a private mount namespace, its usr/share/ppd is mounted over /usr/share/ppd,
# so the private scheduler's own cups-driverd lists exactly the packaged PPDs
# under the names the scheduler gives /usr/share/ppd. The machine's file
# system is never changed. Exits 77 (skipped) where no mount namespace can
# be had.
#
#   run_readme_queue.sh DEBDIR PROGRAM README DOCUMENT
set -eu
debdir=$1
program=$2
readme=$3
document=$4
set -- "$debdir"/printer-driver-clx_*.deb
[ -f "$1" ] || { echo "FAIL: no printer-driver-clx package in $debdir"; exit 1; }
deb=$1

if [ ! -d /usr/share/ppd ]; then
  echo "SKIP: /usr/share/ppd does not exist here to mount the packaged PPDs over"
  exit 77
fi
# As root a mount namespace of our own. Otherwise mount(8) wants user id 0:
# it runs as root of a user namespace, and the scheduler then in a nested
# one that gives us our own ids back, so it runs as we do.
if [ "$(id -u)" -eq 0 ]; then
  set -- unshare --mount
  asself=
else
  set -- unshare --user --map-root-user --mount
  asself="unshare --user --map-user=$(id -u) --map-group=$(id -g)"
fi
if ! "$@" true 2>/dev/null; then
  echo "SKIP: no private mount namespace here ($*)"
  exit 77
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
# The names lpinfo -m must list: the scheduler calls /usr/share/ppd "lsb/usr".
models=$(cd "$root/usr/share/ppd" && find . -name '*.ppd' | sed 's|^\./|lsb/usr/|' | sort)
[ -n "$models" ] || { echo "FAIL: no PPD file in $deb"; exit 1; }

# shellcheck disable=SC2016,SC2086
"$@" sh -c '
  mount --make-rprivate / &&
    mount --bind "$1/usr/share/ppd" /usr/share/ppd &&
    shift && exec "$@"' sh "$root" $asself \
  "$program" "$root/usr/lib/cups/filter/rastertobarcodeclx" "$readme" "$document" $models
