#!/bin/sh
# Builds the libFuzzer targets with clang, ASan and UBSan (build-fuzz/) and
# runs each for a bounded time on a corpus seeded with fresh seeds.
#
#   bench/run_fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 300 (also settable as FUZZ_SECONDS);
# FUZZ_RUNS=N runs each target for N inputs instead.
# Targets: fuzz_raster_intake, fuzz_attr_data (the filter's) and
# fuzz_app_raster (the printer application's raster job); all by default. Corpora
# grow in build-fuzz/corpus/<target>/; crash, leak and timeout reproducers
# land in build-fuzz/artifacts/<target>/, the fuzzer's output in
# build-fuzz/<target>.log. Replay a reproducer with
#   build-fuzz/bench/<target> <reproducer>
#
# FUZZ_BUILD_DIR (default build-fuzz) and FUZZ_CFLAGS (added compiler
# flags) give a second build, e.g. one that keeps going past a known
# finding: FUZZ_CFLAGS=-fsanitize-recover=enum FUZZ_BUILD_DIR=build-fuzz-recover
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-2}
seconds=${1:-${FUZZ_SECONDS:-300}}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_raster_intake fuzz_attr_data fuzz_app_raster}
dir=${FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCLX_FUZZ_FLAGS="${FUZZ_CFLAGS:-}" \
  -DCLX_BUILD_TESTS=ON -DCLX_BUILD_BENCH=ON -DCLX_BUILD_FUZZ=ON -DCLX_SANITIZE=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" --target fuzz_make_seeds $targets -j"$JOBS"

seeds="$dir/seeds/fuzz_raster_intake $dir/seeds/fuzz_attr_data $dir/seeds/fuzz_app_raster"
# shellcheck disable=SC2086
mkdir -p $seeds
# shellcheck disable=SC2086
"$dir/bench/fuzz_make_seeds" $seeds

# Memory: libcups itself allocates a line buffer of the header's
# cupsBytesPerLine (up to 4 GiB, untouched) for a compressed stream before
# any pixel arrives, and the sanitizer's bookkeeping of such a block costs
# far more than the input. Allocations above 64 MiB fail (as they may on a
# small machine), which the intake must survive like any other refusal;
# the malloc limit lets them reach that path, the RSS limit still catches
# memory that is really used.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
for t in $targets; do
  corpus=$dir/corpus/$t
  artifacts=$dir/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  echo "=== $t for $seconds s ==="
  "$dir/bench/$t" "$corpus" "$dir/seeds/$t" \
    ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=3072 -malloc_limit_mb=5120 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" 2>"$dir/$t.log" || status=1
  grep -E '^(#[0-9]+ *DONE|stat::|Done)' "$dir/$t.log" || tail -n 5 "$dir/$t.log"
  if ls "$artifacts" | grep -q .; then
    echo "reproducers in $artifacts:"; ls "$artifacts"
  fi
done
exit $status
