#!/bin/sh
# Installs the Debian packages the driver needs to build, run and test.
set -eu
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
PACKAGES="build-essential cmake pkg-config clang \
  libcups2-dev libcupsimage2-dev libgtk2.0-dev \
  cups cups-client cups-ppdc cups-filters ghostscript poppler-utils \
  libgtest-dev libbenchmark-dev xvfb xauth clang-format \
  dbus-x11 at-spi2-core libatk-adaptor libgail-common python3-pyatspi \
  fonts-wqy-zenhei locales acl libcap2-bin"
# Skip the network round trip when everything is there already.
missing=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' $PACKAGES 2>/dev/null | awk '$1 != "installed"' ; \
  for p in $PACKAGES; do dpkg-query -W "$p" >/dev/null 2>&1 || echo "absent $p"; done)
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $PACKAGES
fi
