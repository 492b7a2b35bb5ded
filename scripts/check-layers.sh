#!/usr/bin/env bash
# Fails, listing the lines, when a layer of the platform includes a header of a layer above it.
# The layers, lowest first: kernel (the services everything stands on), registry (the store,
# on the kernel), com (class registry and plugin loading, on the registry), dshow (the graph
# runtime, on all of them). The platform as a whole includes nothing outside platform/.
# Usage: scripts/check-layers.sh [REPOSITORY]   (default: this repository)
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$root/platform"

# The folders each layer may include from, besides its own.
declare -A below=(
  [kernel]=""
  [registry]="kernel"
  [com]="kernel registry"
  [dshow]="kernel registry com"
)

bad=0
for layer in "${!below[@]}"; do
  allowed="$layer ${below[$layer]}"
  pattern="$(printf '%s|' $allowed)"
  pattern="${pattern%|}"
  # Every quoted include of the layer that names a folder outside what it may use.
  if found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$layer" |
    grep -vE "#[[:space:]]*include[[:space:]]+\"platform/($pattern)/"); then
    echo "platform/$layer may include only platform/{${allowed// /,}}:"
    printf '%s\n' "$found" | sed 's/^/  platform\//'
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "Layers: kernel < registry < com < dshow, no include upwards."
exit "$bad"
