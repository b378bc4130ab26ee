#!/bin/sh
# Installs the Debian packages the driver needs from debian/control's
# Build-Depends, the one list of them:
#
#   scripts/install-deps.sh            what building the packages needs
#                                      (the nocheck build profile: no test tools)
#   scripts/install-deps.sh --tests    that and the test tools (<!nocheck>)
#
# Nothing is asked of sudo when they are all installed, so an ordinary user
# with everything in place runs it (and the tests) without any rights.
set -eu
cd "$(dirname "$0")/.."
profile="-P nocheck"
case ${1:-} in
--tests) profile= ;;
"") ;;
*) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
if command -v dpkg-checkbuilddeps >/dev/null 2>&1 && dpkg-checkbuilddeps $profile >/dev/null 2>&1; then
  exit 0
fi
echo "Installing the Build-Depends of debian/control${profile:+ (no test tools)}"
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
$SUDO apt-get update -qq
# env, not a plain assignment: sudo would drop the variable. dpkg-dev
# brings dpkg-checkbuilddeps for the next run.
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq $profile ./
