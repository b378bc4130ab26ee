#!/bin/sh
# Builds SkerryUi and the many-stocks benchmark in Release form (build-bench/)
# and measures, with one queue of 500 stocks on a private cupsd under a
# virtual display, the start-up to the loaded printer and a screen reader's
# first full read of the window. Extra arguments go to bench_stocks, e.g.
# --stocks=1000 --repeats=3. Needs root (the private cupsd), python3-pyatspi
# and dbus-run-session.
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCLX_BUILD_TESTS=ON -DCLX_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target bench_stocks -j"$JOBS"
exec xvfb-run -a "$dir/bench/bench_stocks" "$@"
