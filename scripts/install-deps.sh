#!/bin/sh
# Installs the Debian packages the driver needs to build, run and test.
# Nothing is asked of sudo unless a package is missing, so an ordinary user
# with everything installed runs it (and the tests) without any rights.
set -eu
PACKAGES="build-essential cmake pkg-config clang \
  libcups2-dev libcupsimage2-dev libgtk2.0-dev \
  cups cups-client cups-ppdc cups-filters ghostscript poppler-utils \
  libgtest-dev libbenchmark-dev xvfb xauth clang-format \
  dbus-x11 at-spi2-core libatk-adaptor libgail-common python3-pyatspi \
  fonts-wqy-zenhei locales acl libcap2-bin"
missing=
for p in $PACKAGES; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing="$missing $p"
done
[ -n "$missing" ] || exit 0
echo "Installing:$missing"
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
$SUDO apt-get update -qq
# env, not a plain assignment: sudo would drop the variable.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
