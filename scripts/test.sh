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
# Each step that failed, with its log: the end of the output says what
# failed and why, however long the output before it.
failures=$(mktemp)
trap 'rm -f "$failures"' EXIT
failed() {
  printf '%s\t%s\n' "$1" "$2" >>"$failures"
  status=1
}

# The suite's builds treat warnings as errors; Debian's own builds of the
# package do not, so the flag comes from here.
export DEB_CFLAGS_APPEND=-Werror DEB_CXXFLAGS_APPEND=-Werror
stamp "package build with every test"
packages=
if ./scripts/build-packages.sh --with-tests build-deb; then
  packages=$PWD/build-deb
else
  failed "package build with every test" build-deb/build.log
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
    failed "package build with every test, as $user" "$scratch/build.log"
  fi
fi
unset DEB_CFLAGS_APPEND DEB_CXXFLAGS_APPEND

stamp "sanitizer build with every test"
dir=build-test-asan
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLX_WERROR=ON -DCLX_SANITIZE=ON \
  -DCLX_PACKAGE_DIR="$packages" >/dev/null
cmake --build "$dir" -j"$JOBS"
rm -f "$dir/ctest.failed"
{ (cd "$dir" && ctest --output-on-failure -j"$JOBS" --timeout 600) 2>&1 ||
  touch "$dir/ctest.failed"; } | tee "$dir/ctest.log"
[ ! -e "$dir/ctest.failed" ] || failed "sanitizer build with every test" "$dir/ctest.log"

case ${CLX_AUTOPKGTEST:-} in
"") ;;
null)
  stamp "autopkgtest against the installed packages"
  if [ -z "$packages" ]; then
    echo "No packages to test with autopkgtest" >&2
    failed "autopkgtest: no packages" ""
  else
    SUDO=
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
    command -v autopkgtest >/dev/null ||
      $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq autopkgtest
    # autopkgtest exits 8 when no test ran: that is a failure here too. Its
    # apt output is long: the log keeps it, the summary is shown.
    log=$packages/autopkgtest.log
    if $SUDO autopkgtest --setup-commands='apt-get update -qq' "$packages"/*.deb . -- null \
      >"$log" 2>&1; then
      sed -n '/@@@@@@ summary/,$p' "$log"
    else
      tail -n 80 "$log"
      failed "autopkgtest" ""
    fi
  fi
  ;;
*)
  echo "CLX_AUTOPKGTEST=null (on a throwaway machine) or unset" >&2
  failed "autopkgtest: CLX_AUTOPKGTEST=$CLX_AUTOPKGTEST" ""
  ;;
esac
if [ -s "$failures" ]; then
  stamp "what failed"
  while IFS="$(printf '\t')" read -r what log; do
    echo "## $what${log:+ (log: $log)}"
    [ -z "$log" ] || ./scripts/failed-tests.sh "$log" 40
  done <"$failures"
fi
stamp "done, status $status"
exit $status
