#!/usr/bin/env bash
# Installs what is missing, builds Morvane and starts it (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF
exec bash scripts/xrun.sh "${BUILD_DIR:-build}"/bin/morvane "$@"
