#!/bin/sh
# Installs the Debian packages the driver needs to build, run and test: the
# Build-Depends of debian/control, the one list of them. Nothing is asked of
# sudo when they are all installed, so an ordinary user with everything in
# place runs it (and the tests) without any rights.
set -eu
cd "$(dirname "$0")/.."
if command -v dpkg-checkbuilddeps >/dev/null 2>&1 && dpkg-checkbuilddeps >/dev/null 2>&1; then
  exit 0
fi
echo "Installing the Build-Depends of debian/control"
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
$SUDO apt-get update -qq
# env, not a plain assignment: sudo would drop the variable.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./
