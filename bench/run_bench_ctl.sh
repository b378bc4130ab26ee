#!/bin/sh
# Builds skerryctl, its copy helper and the skerryctl benchmark in Release
# form (build-bench/) and measures a dry run on PPDs with thousands of
# stocks and the import of hundreds. Extra arguments go to bench_ctl, e.g.
# --dry=6000 --import=300 --repeats=5 or --skerryctl=PATH for another build.
# Needs root (the private cupsd).
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCLX_BUILD_TESTS=ON -DCLX_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target bench_ctl -j"$JOBS"
exec "$dir/bench/bench_ctl" "$@"
