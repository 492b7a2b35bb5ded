#!/usr/bin/env bash
# Makes the pictures of the window program in docs/, from the real program started from its
# program folder under a virtual X display with a window manager (openbox), driven with
# xdotool:
#   docs/transcoder-window.png       the window with a few tasks (one done, one failed, the
#                                    rest waiting) in folders with long names
#   docs/transcoder-list-tooltip.png the failed row's reason as a tooltip
#   docs/transcoder-row-menu.png     the row menu of the failed row
# The program folder's task list is set aside and put back afterwards; settings and the
# registry live in a temporary folder. Needs Xvfb (xvfb-run), openbox and xdotool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
docs=${1:-$root/docs}
for tool in xvfb-run openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "window-screenshot: $tool is missing (apt-get install xvfb openbox xdotool)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -f "$work.lst" ] && mv -f "$work.lst" "$bin/OrxTranscoder.lst"; true' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
[ -f "$bin/OrxTranscoder.lst" ] && mv -f "$bin/OrxTranscoder.lst" "$work.lst"

# Folders as users name them: long and nested.
videos=$work/视频/2026年家庭影像资料整理（原始素材，未剪辑）/第三季度/旅行与聚会
mkdir -p "$videos"
fixtures=$root/build/fixtures
cp "$fixtures/mp4_h264_aac_1280x720.mp4" "$videos/海边旅行记录_第一天_上午.mp4"
cp "$fixtures/mkv_mpeg4_2audio_srt_720x576.mkv" "$videos/家庭聚会_全程录像_双音轨.mkv"
cp "$fixtures/mov_h264_640x480_noaudio.mov" "$videos/毕业典礼.mov"
cp "$fixtures/avi_mpeg4_mp3_640x480.avi" "$videos/公开课第一讲_高清版.avi"
printf 'not a video\n' >"$videos/拷贝中断的录像文件.avi"

"$bin/orx-transcode" --list "$videos/海边旅行记录_第一天_上午.mp4" "$videos/拷贝中断的录像文件.avi" >/dev/null || true
"$bin/orx-transcode" --queue "$videos/家庭聚会_全程录像_双音轨.mkv" "$videos/毕业典礼.mov" \
  "$videos/公开课第一讲_高清版.avi"

mkdir -p "$docs"
xvfb-run -a -s "-screen 0 1100x640x24" bash -c '
  set -e
  cd "$1"
  openbox >/dev/null 2>&1 & wm=$!
  sleep 1
  ./Transcoder & pid=$!
  trap "kill $pid $wm 2>/dev/null || true" EXIT
  sleep 4
  window=$(xdotool search --sync --name "^ORXTranscoder\$" | head -1)
  # Wider than it opened: the path and reason columns take up the difference.
  xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 1080 560
  sleep 1
  ./screen-grab "$2/transcoder-window.png" 0 0 1082 584
  # Positions inside the window: below the top box (52 px), a 7 px gap, the list frame
  # (1 px) and its header (20 px) come the rows, 20 px high. The source column starts at
  # x = 8 + 100 + 48.
  row_y() { echo $((52 + 7 + 1 + 20 + 20 * $1 + 10)); }
  failed=$(row_y 1)
  xdotool mousemove --window "$window" 250 "$failed"
  sleep 0.3
  xdotool mousemove --window "$window" 260 "$failed"
  sleep 2.5
  ./screen-grab "$2/transcoder-list-tooltip.png" 0 0 1082 584
  xdotool mousemove --window "$window" 400 "$failed" click 1
  sleep 0.5
  xdotool click 3
  sleep 1
  ./screen-grab "$2/transcoder-row-menu.png" 0 0 1082 584
  xdotool key Escape' _ "$bin" "$docs"
echo "saved $docs/transcoder-window.png, transcoder-list-tooltip.png, transcoder-row-menu.png"
