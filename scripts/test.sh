#!/usr/bin/env bash
# Installs what is missing, builds Morvane with its tests and runs every test under Xvfb.
# Tests get their own settings, data and runtime folders, so a user's config, log and cache are
# never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DMORVANE_BUILD_TESTS=ON

TMP=$(mktemp -d /tmp/morvane-test.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/config" "$TMP/data" "$TMP/runtime"
chmod 700 "$TMP/runtime"
export XDG_CONFIG_HOME="$TMP/config" XDG_DATA_HOME="$TMP/data" XDG_RUNTIME_DIR="$TMP/runtime"
export HOME_FOR_TESTS="$TMP"
unset DISPLAY
cd build
bash ../scripts/xrun.sh ctest --output-on-failure --timeout 900 -j "${CTEST_JOBS:-2}" "$@"
