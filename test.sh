#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
cd build
# Test fixtures made with the ffmpeg tool are cached in build/fixtures.
# Qt widgets run on the offscreen platform so that tests need no display.
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$(nproc)" --timeout 600
