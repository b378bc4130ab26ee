#!/bin/sh
# Builds SkerryUi and the start-up benchmark in Release form (build-bench/)
# and measures the start-up to a loaded first printer with 20 driver queues
# on a private cupsd, under a virtual display. Extra arguments go to
# bench_startup, e.g. --repeats=15. Needs root (the private cupsd).
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCLX_BUILD_TESTS=ON -DCLX_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target bench_startup -j"$JOBS"
exec xvfb-run -a "$dir/bench/bench_startup" "$@"
