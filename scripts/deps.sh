#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Safe to run again: only missing packages are installed. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config lld
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libx264-dev libvpx-dev libvorbis-dev libogg-dev
  libass-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev
  libmediainfo-dev libzen-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-wqy-microhei qt6-translations-l10n
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ffmpeg xvfb xdg-utils parallel jq
  desktop-file-utils appstream
  clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
