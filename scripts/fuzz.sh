#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (AddressSanitizer and UndefinedBehaviorSanitizer) into
# build-fuzz/ and runs each for a share of FUZZ_SECONDS (60 s in all by default): the readers of the
# point-file library, and the hand-offs behind them (fuzz_load_road: a file through its reader into
# the load's columns, memory-capped; fuzz_pcd: our PCD header check and PCL's reader; fuzz_cache:
# the cache loader). The targets link the real libraries, built instrumented in build-fuzz/ (only
# what they need). FUZZ_HANDOFFS=0 builds the point-file library's targets only (no Qt, PCL or
# OpenSceneGraph needed). FUZZ_JOBS=N runs each target in N processes (libFuzzer's fork mode).
# Corpora grow in build-fuzz/fuzz/corpus/<target>, seeded from the test point files (testdata/); a
# crash leaves its input in build-fuzz/fuzz/crashes/ and makes the script fail. CI (.ci/run) runs it
# with the defaults after the tests.
#
#   bash scripts/fuzz.sh                  # every target, 60 s in all
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh fuzz_ply
#   FUZZ_SECONDS=3600 FUZZ_JOBS=2 JOBS=2 bash scripts/fuzz.sh
#   build-fuzz/bin/fuzz_ply build-fuzz/fuzz/crashes/fuzz_ply-crash-...   # replay one input
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
TOTAL=${FUZZ_SECONDS:-60}
MAX_LEN=${FUZZ_MAX_LEN:-65536}
JOBS=${JOBS:-3}
FUZZ_JOBS=${FUZZ_JOBS:-1}
HANDOFFS=$([ "${FUZZ_HANDOFFS:-1}" = 0 ] && echo OFF || echo ON)
POINTIO_ONLY=$([ "$HANDOFFS" = ON ] && echo OFF || echo ON)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths relative to the checkout, as scripts/build.sh has them.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVANE_POINTIO_ONLY="$POINTIO_ONLY" -DMORVANE_BUILD_FUZZ=ON -DMORVANE_FUZZ_HANDOFFS="$HANDOFFS" \
  -DMORVANE_TESTDATA_DIR="${MORVANE_TESTDATA:-$PWD/testdata}" \
  -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null

# The targets this configuration defines (not whatever an earlier one left in bin/), and only what
# they link: the fuzz build tree configures the whole program but builds no more of it.
FUZZ_DIR="$BUILD_DIR/fuzz"
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$FUZZ_DIR/targets"
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets configured" >&2; exit 1; }
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"
per=$(( TOTAL / ${#targets[@]} ))
[ "$per" -ge 1 ] || per=1

mkdir -p "$FUZZ_DIR/crashes"
status=0
for t in "${targets[@]}"; do
  corpus="$FUZZ_DIR/corpus/$t"
  mkdir -p "$corpus"
  if [ -z "$(ls -A "$corpus")" ] && [ -f "$FUZZ_DIR/$t.seeds" ]; then
    while IFS= read -r seed; do
      [ -n "$seed" ] && [ -f "$seed" ] && [ "$(stat -c %s "$seed")" -le "$MAX_LEN" ] && cp "$seed" "$corpus/"
    done < "$FUZZ_DIR/$t.seeds"
  fi
  args=(-max_total_time="$per" -max_len="$MAX_LEN" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10
        -print_final_stats=1 -artifact_prefix="$FUZZ_DIR/crashes/$t-")
  [ -f "$FUZZ_DIR/$t.dict" ] && args+=(-dict="$FUZZ_DIR/$t.dict")
  # Options of the target itself (a tighter memory cap), after the defaults so they win.
  [ -f "$FUZZ_DIR/$t.options" ] && read -r -a extra < "$FUZZ_DIR/$t.options" && args+=("${extra[@]}")
  [ "$FUZZ_JOBS" -gt 1 ] && args+=(-fork="$FUZZ_JOBS")
  echo "== $t: ${per} s"
  if ! "$BUILD_DIR/bin/$t" "${args[@]}" "$corpus" 2> "$FUZZ_DIR/$t.log"; then
    status=1
    echo "!! $t found a problem; see $FUZZ_DIR/$t.log and $FUZZ_DIR/crashes/" >&2
    grep -E "ERROR|SUMMARY|runtime error" "$FUZZ_DIR/$t.log" | head -5 >&2 || true
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov: " "$FUZZ_DIR/$t.log" | tail -3 || true
done
exit $status
