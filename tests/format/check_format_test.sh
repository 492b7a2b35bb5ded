#!/usr/bin/env bash
# A folder with the tree's .clang-format and one well-formatted file passes the check;
# adding a file with a misplaced brace and a 4-space indent makes it fail and name that file.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$source_dir/.clang-format" "$work/"
printf 'int Good(int a) { return a + 1; }\n' >"$work/good.cpp"
bash "$source_dir/scripts/check-format.sh" "$work"
printf 'int Bad(int a)\n{\n    return a+1;\n}\n' >"$work/bad.cpp"
if output=$(bash "$source_dir/scripts/check-format.sh" "$work"); then
  echo "the check passed a misformatted file"
  exit 1
fi
echo "$output" | grep -q 'bad.cpp' || { echo "the check did not name bad.cpp: $output"; exit 1; }
echo "$output" | grep -q 'good.cpp' && { echo "the check named the formatted file: $output"; exit 1; }
echo "misformatted file rejected"
