#!/bin/sh
# Builds the filter and the benchmark in Release form (build-bench/) and runs
# the label-job benchmark. Extra arguments go to bench_filter, e.g.
#   bench/run_bench.sh --labels=1,50,500 --repeats=7 --sink=file
# Needs root: the benchmark starts a private cupsd of its own.
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCLX_BUILD_TESTS=ON -DCLX_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target bench_filter -j"$JOBS"
exec "$dir/bench/bench_filter" "$@"
