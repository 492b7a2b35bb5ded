#!/usr/bin/env bash
# orx-transcode under GNU parallel on this machine: four clips converted by four processes
# at once into one folder, once through a manifest (parallel --jobs 4 over its indexes) and
# once by the README's recipe as written, with its four settings lines pointed at this
# test's folders and the logins "4/:" (four at a time on this machine, no ssh). Each way
# must leave four distinct outputs that pass orxinfo --verify and four result files saying
# done; the README's jq lines must count them.
#
#   parallel_test.sh BIN_DIR FIXTURES_DIR README
#
# ORX_TEST_SSHLOGIN replaces "4/:" to run the recipe really over ssh (with PARALLEL_SSH for
# the ssh command line and a server that accepts XDG_CONFIG_HOME), for example
#   ORX_TEST_SSHLOGIN=4/root@127.0.0.1 PARALLEL_SSH="ssh -p 2222 -o SetEnv=XDG_CONFIG_HOME=/tmp/x" ...
set -euo pipefail
BIN=$(cd "$1" && pwd) FIXTURES=$(cd "$2" && pwd) README=$(realpath "$3")
command -v parallel >/dev/null || { echo "GNU parallel is not installed (scripts/deps.sh)"; exit 77; }
command -v jq >/dev/null || { echo "jq is not installed (scripts/deps.sh)"; exit 77; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The tool's own program folder, so that its task log stays here.
mkdir "$WORK/program"
for f in "$BIN"/*; do
  if [ "$(basename "$f")" = orx-transcode ]; then cp "$f" "$WORK/program/"; else ln -s "$f" "$WORK/program/"; fi
done
ORX_TOOL=$WORK/program/orx-transcode
export XDG_CONFIG_HOME=$WORK/config

# Sources in a folder whose name needs quoting, with the clips' distinct names.
SRC="$WORK/片源 it's here"
mkdir "$SRC"
clips=(mp4_h264_aac_1280x720.mp4 mkv_mpeg4_2audio_srt_720x576.mkv avi_mpeg4_mp3_640x480.avi ts_mpeg2_mp2_720x576.ts)
for c in "${clips[@]}"; do cp "$FIXTURES/$c" "$SRC/"; done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# check OUT: four distinct outputs that verify, four result files saying done.
check() {
  local out=$1 count=0
  for c in "${clips[@]}"; do
    local orx="$out/${c%.*}.orx"
    if [ ! -f "$orx" ]; then fail "no $orx"; continue; fi
    "$BIN/orxinfo" --verify "$orx" >/dev/null || fail "$orx does not pass orxinfo --verify"
    count=$((count + 1))
  done
  [ "$(find "$out" -maxdepth 1 -name '*.orx' | wc -l)" = 4 ] || fail "not four outputs in $out: $(ls "$out")"
  local results
  results=$(cat "$out"/results/*.json)
  [ "$(jq -s 'map(select(.state == "done" and .exitStatus == 0)) | length' <<<"$results")" = 4 ] ||
    fail "the results of $out are not four tasks done: $results"
  [ "$(jq -r .output <<<"$results" | sort -u | wc -l)" = 4 ] || fail "results name the same output twice: $results"
}

# 1. A manifest (relative paths, a comment) and parallel --jobs 4 over its indexes.
{
  echo "# the four clips"
  printf '%s\n' "${clips[@]}"
} >"$SRC/manifest.txt"
n=$("$ORX_TOOL" --manifest "$SRC/manifest.txt" --count)
[ "$n" = 4 ] || fail "--count says $n"
OUT1="$WORK/out manifest"
mkdir -p "$OUT1/results"
seq 0 $((n - 1)) | parallel -q --jobs 4 "$ORX_TOOL" --manifest "$SRC/manifest.txt" --index {} -o "$OUT1" \
  --progress json --result "$OUT1/results/{}.json" >"$WORK/progress.jsonl" || fail "parallel over the manifest: status $?"
check "$OUT1"
# Every progress line is one whole JSON object; each task ends with one "done" line.
jq -e . "$WORK/progress.jsonl" >/dev/null || fail "a progress line is not JSON: $(cat "$WORK/progress.jsonl")"
[ "$(jq -s 'map(select(.state == "done")) | length' "$WORK/progress.jsonl")" = 4 ] || fail "not four done lines"

# 2. The README's recipe as written, but for its four settings lines.
recipe() {  # the code block after the marker line "<!-- recipe: NAME -->"
  awk -v marker="<!-- recipe: $1 -->" '$0 == marker {found = 1; next}
    found && /^```sh$/ {inside = 1; next} inside && /^```$/ {exit} inside {print}' "$README"
}
script=$(recipe parallel)
[ -n "$script" ] || { echo "FAIL: no parallel recipe in $README"; exit 1; }
for setting in ORX NODES LIST OUT; do
  grep -q "^$setting=" <<<"$script" || fail "the recipe sets no $setting"
done
OUT2="$WORK/out recipe"
find "$SRC" -name '*.*' ! -name manifest.txt >"$WORK/list.txt"
script=$(sed -e "s|^ORX=.*|ORX='$ORX_TOOL'|" -e "s|^NODES=.*|NODES='${ORX_TEST_SSHLOGIN:-4/:}'|" -e "s|^LIST=.*|LIST='$WORK/list.txt'|" \
  -e "s|^OUT=.*|OUT='$OUT2'|" <<<"$script")
bash -euo pipefail -c "$script" || fail "the recipe ended with status $?"
check "$OUT2"
[ "$(wc -l <"$OUT2/jobs.log")" = 5 ] || fail "the job log has not four tasks: $(cat "$OUT2/jobs.log")"

# 3. The README's jq lines over the recipe's results.
collected=$(OUT=$OUT2 bash -euo pipefail -c "$(recipe results)") || fail "the jq recipe failed"
[ "$(grep -c "^done	$SRC/" <<<"$collected")" = 4 ] || fail "the first jq line did not list four done tasks: $collected"
tr -d ' \n' <<<"$collected" | grep -qF '{"done":4}' || fail "no count {\"done\": 4}: $collected"
[ -f "$OUT2/retry.txt" ] && [ ! -s "$OUT2/retry.txt" ] || fail "retry.txt is not there and empty"

[ $failures -eq 0 ] || exit 1
echo "OK: parallel over a manifest and the README recipe each made four valid outputs"
