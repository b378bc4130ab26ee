#!/bin/sh
# Builds the printer application, the filter and the benchmark in Release
# form (build-bench/) and runs the application-against-PPD-queue benchmark.
# Extra arguments go to bench_app, e.g.
#   bench/run_bench_app.sh --labels=10,100 --repeats=5 --log=/tmp/app.log
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCLX_BUILD_TESTS=ON -DCLX_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target bench_app -j"$JOBS"
exec "$dir/bench/bench_app" "$@"
