#!/bin/sh
# Runs the whole test suite:
#  1. the Debian packages built as Debian builds them, with dpkg-buildpackage
#     running every test of the plain build in its test step (warnings are
#     errors), into build-deb/; run as root with CLX_TEST_USER set, it
#     builds a second time as that ordinary user, as Debian's build
#     machines do;
#  2. an ASan/UBSan build (build-test-asan/) with every test again, and the
#     checks of the packages from step 1;
#  3. with CLX_AUTOPKGTEST=null, the autopkgtest of debian/tests against the
#     installed packages. It installs them on this machine, so only CI (a
#     throwaway machine) asks for it.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
./scripts/check-format.sh
JOBS=${JOBS:-2}
export JOBS
status=0
stamp() { echo "=== $1 ($(date +%H:%M:%S)) ==="; }

# The suite's builds treat warnings as errors; Debian's own builds of the
# package do not, so the flag comes from here.
export DEB_CFLAGS_APPEND=-Werror DEB_CXXFLAGS_APPEND=-Werror
stamp "package build with every test"
packages=
if ./scripts/build-packages.sh --with-tests build-deb; then
  packages=$PWD/build-deb
else
  status=1
fi
# The same build as an ordinary user, as Debian's build machines do, when
# CLX_TEST_USER names one (run as root).
if [ "$(id -u)" -eq 0 ] && [ -n "${CLX_TEST_USER:-}" ]; then
  user=$CLX_TEST_USER
  stamp "package build with every test, as $user"
  scratch=$(mktemp -d /tmp/clx-user-build.XXXXXX)
  if ./scripts/build-packages.sh --with-tests --as "$user" "$scratch"; then
    rm -rf "$scratch"
  else
    echo "The build as $user failed; its log is $scratch/build.log" >&2
    status=1
  fi
fi
unset DEB_CFLAGS_APPEND DEB_CXXFLAGS_APPEND

stamp "sanitizer build with every test"
dir=build-test-asan
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLX_WERROR=ON -DCLX_SANITIZE=ON \
  -DCLX_PACKAGE_DIR="$packages" >/dev/null
cmake --build "$dir" -j"$JOBS"
(cd "$dir" && ctest --output-on-failure -j"$JOBS" --timeout 600) || status=1

case ${CLX_AUTOPKGTEST:-} in
"") ;;
null)
  stamp "autopkgtest against the installed packages"
  if [ -z "$packages" ]; then
    echo "No packages to test with autopkgtest" >&2
    status=1
  else
    SUDO=
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
    command -v autopkgtest >/dev/null ||
      $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq autopkgtest
    # autopkgtest exits 8 when no test ran: that is a failure here too.
    $SUDO autopkgtest --setup-commands='apt-get update -qq' "$packages"/*.deb . -- null || status=1
  fi
  ;;
*)
  echo "CLX_AUTOPKGTEST=null (on a throwaway machine) or unset" >&2
  status=1
  ;;
esac
stamp "done, status $status"
exit $status
