#!/bin/sh
# lintian on the built packages: no error and no warning. An override lives
# in debian/<package>.lintian-overrides with its reason written above it.
#
#   check_lintian.sh DEBDIR
set -eu
debdir=$1
debs=
for pkg in printer-driver-clx clx-settings clx-settings-gtk clx-printer-app; do
  set -- "$debdir/$pkg"_*.deb
  [ -f "$1" ] || { echo "FAIL: no $pkg package in $debdir"; exit 1; }
  debs="$debs $1"
done
# Informational tags are shown too, but only errors and warnings fail.
# shellcheck disable=SC2086
if report=$(lintian --display-info --fail-on error,warning $debs 2>&1); then
  failed=0
else
  failed=1
fi
printf '%s\n' "$report" | grep -v 'running with root privileges is not recommended' || true
if [ $failed -ne 0 ]; then
  echo "FAIL: lintian reports errors or warnings (or could not run)"
  exit 1
fi
echo "lintian: no error and no warning on$debs"
