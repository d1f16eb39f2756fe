#!/usr/bin/env bash
# Installs what is missing, builds Morvane with its tests (not the benchmarks) and runs every test
# under Xvfb. Tests get their own settings, data and runtime folders, so a user's config, log and
# cache are never touched.
#
# The real point files the reader tests use are looked up in MORVANE_TESTDATA (default: the
# repository's own testdata/). Tune the build with JOBS, CTEST_JOBS, BUILD_DIR, BUILD_TYPE
# and CCACHE_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TESTDATA=${MORVANE_TESTDATA:-$ROOT/testdata}
if [ ! -f "$TESTDATA/README.md" ]; then
  echo "test data not found: MORVANE_TESTDATA must name a folder of test point files laid out as testdata/ (expected $TESTDATA)" >&2
  exit 2
fi
export MORVANE_TESTDATA=$(cd "$TESTDATA" && pwd)
bash scripts/setup.sh
bash scripts/build.sh -DMORVANE_BUILD_TESTS=ON -DMORVANE_BUILD_BENCH=OFF -DMORVANE_TESTDATA_DIR="$MORVANE_TESTDATA"

TMP=$(mktemp -d /tmp/morvane-test.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/config" "$TMP/data" "$TMP/runtime"
chmod 700 "$TMP/runtime"
export XDG_CONFIG_HOME="$TMP/config" XDG_DATA_HOME="$TMP/data" XDG_RUNTIME_DIR="$TMP/runtime"
export HOME_FOR_TESTS="$TMP"
unset DISPLAY
cd "${BUILD_DIR:-build}"
bash "$ROOT/scripts/xrun.sh" ctest --output-on-failure --timeout 900 -j "${CTEST_JOBS:-2}" "$@"
