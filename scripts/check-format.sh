#!/usr/bin/env bash
# Fails, listing the files, when a C++ file differs from the tree's .clang-format style.
# Usage: scripts/check-format.sh [FOLDER]   (default: the repository; in a git checkout the
# files git tracks plus the untracked ones it does not ignore, elsewhere every file below).
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$root" ]; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.cc')
else
  mapfile -t files < <(find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' \) -not -path './build*')
fi
bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then bad+=("$f"); fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted with .clang-format (run: clang-format -i FILE):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "Formatting: ${#files[@]} files follow .clang-format."
