#!/usr/bin/env bash
# Makes docs/transcoder-window.png: the window program, started from its program folder under
# a virtual X display, with a few tasks (one done, one failed, the rest waiting). The
# program folder's task list is set aside and put back afterwards; settings and the
# registry live in a temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
out=${1:-$root/docs/transcoder-window.png}
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -f "$work.lst" ] && mv -f "$work.lst" "$bin/OrxTranscoder.lst"; true' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" "$work/视频"
chmod 700 "$XDG_RUNTIME_DIR"
[ -f "$bin/OrxTranscoder.lst" ] && mv -f "$bin/OrxTranscoder.lst" "$work.lst"

fixtures=$root/build/fixtures
cp "$fixtures/mp4_h264_aac_1280x720.mp4" "$work/视频/旅行记录.mp4"
cp "$fixtures/3gp_h263_aac_352x288.3gp" "$work/视频/旧手机录像.3gp"
cp "$fixtures/mkv_mpeg4_2audio_srt_720x576.mkv" "$work/视频/家庭聚会.mkv"
cp "$fixtures/mov_h264_640x480_noaudio.mov" "$work/视频/毕业典礼.mov"
cp "$fixtures/avi_mpeg4_mp3_640x480.avi" "$work/视频/公开课第一讲.avi"

"$bin/orx-transcode" --list "$work/视频/旅行记录.mp4" "$work/视频/旧手机录像.3gp" >/dev/null || true
"$bin/orx-transcode" --queue "$work/视频/家庭聚会.mkv" "$work/视频/毕业典礼.mov" "$work/视频/公开课第一讲.avi"

mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1100x640x24" bash -c '
  cd "$1"
  ./Transcoder & pid=$!
  sleep 4
  ./screen-grab "$2" 100 50 900 500
  kill "$pid"' _ "$bin" "$out"
echo "saved $out"
