#!/usr/bin/env bash
# Installs what is missing, builds, and starts Transcoder from its program folder.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
bash scripts/build.sh
cd build/bin
if [ -x ./Transcoder ]; then
  exec ./Transcoder "$@"
fi
echo "Transcoder (the window program) is not built yet; the headless tool is available:"
./orx-transcode --help
