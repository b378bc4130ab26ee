#!/bin/sh
# Runs the whole test suite: a plain build and an ASan/UBSan build, each
# with every test, including the ones against a private CUPS scheduler. The
# Debian packages are built once (build-deb/) and checked in the plain run.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-format.sh
JOBS=${JOBS:-2}
export JOBS
status=0
packages=
if ./scripts/build-packages.sh build-deb >/dev/null; then
  packages=$PWD/build-deb
else
  status=1
fi
for variant in plain asan; do
  dir=build-test-$variant
  flags="-DCLX_WERROR=ON -DCLX_PACKAGE_DIR=$packages"
  [ "$variant" = asan ] && flags="-DCLX_WERROR=ON -DCLX_SANITIZE=ON -DCLX_PACKAGE_DIR="
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo $flags >/dev/null
  cmake --build "$dir" -j"$JOBS"
  echo "=== tests: $variant build ==="
  (cd "$dir" && ctest --output-on-failure -j"$JOBS" --timeout 600) || status=1
done
exit $status
