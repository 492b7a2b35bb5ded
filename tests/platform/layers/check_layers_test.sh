#!/usr/bin/env bash
# The repository's platform passes the layer check; a copy of it in which a kernel file
# includes a graph runtime header, or a COM file a header outside the platform, fails and
# names the file and the include.
set -euo pipefail
source_dir="$1"
bash "$source_dir/scripts/check-layers.sh" "$source_dir"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for upward in 'platform/kernel/Diagnostics.cpp:platform/dshow/VfwErrors.h' \
              'platform/com/Com.cpp:transcoder/engine/LossyBuilder.h'; do
  file="${upward%%:*}"
  header="${upward#*:}"
  rm -rf "$work/platform"
  cp -r "$source_dir/platform" "$work/platform"
  printf '#include "%s"\n' "$header" >>"$work/$file"
  if output=$(bash "$source_dir/scripts/check-layers.sh" "$work"); then
    echo "the check passed $file including $header"
    exit 1
  fi
  echo "$output" | grep -q "$file:.*$header" || { echo "the check did not name $file: $output"; exit 1; }
done
echo "upward includes rejected"
