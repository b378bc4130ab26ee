#!/bin/sh
# Runs the whole test suite: a plain build and an ASan/UBSan build, each
# with every test, including the ones against a private CUPS scheduler.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/check-format.sh
JOBS=${JOBS:-2}
status=0
for variant in plain asan; do
  dir=build-test-$variant
  flags=-DCLX_WERROR=ON
  [ "$variant" = asan ] && flags="$flags -DCLX_SANITIZE=ON"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo $flags >/dev/null
  cmake --build "$dir" -j"$JOBS"
  echo "=== tests: $variant build ==="
  (cd "$dir" && ctest --output-on-failure -j"$JOBS" --timeout 600) || status=1
done
exit $status
