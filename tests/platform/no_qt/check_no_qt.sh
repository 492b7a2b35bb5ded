#!/bin/sh
# Fails when the given shared library needs a Qt library (directly, by its dynamic section).
set -eu
library="$1"
needed=$(readelf -d "$library" | grep '(NEEDED)' || true)
if printf '%s\n' "$needed" | grep -i 'libqt' >/dev/null; then
  echo "$library depends on Qt:"
  printf '%s\n' "$needed" | grep -i 'libqt'
  exit 1
fi
echo "$library needs:"
printf '%s\n' "$needed"
