#!/usr/bin/env bash
# The program installed under a prefix, as `cmake --install` lays it out, used the way a user
# of an installed copy uses it:
#   - the program folder PREFIX/lib/orx-transcoder holds every shipping file of build/bin,
#     and PREFIX/bin links the three programs to it;
#   - the installed files find their libraries in the program folder, not in the build;
#   - the menu entry, the AppStream file and the icons are there and pass
#     desktop-file-validate and appstreamcli validate (each when installed);
#   - run by a user who may not write the program folder (as root: the user "nobody"),
#     orx-transcode registers the installed components and transcodes a clip that orxinfo
#     verifies, the window program takes a file argument as a task, and the task list and the
#     task log land in that user's data folder while the program folder stays untouched.
# Arguments: the build folder and the media fixtures folder.
set -euo pipefail
build="$(cd "$1" && pwd)"
fixtures="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "FAIL: $*"; exit 1; }

prefix="$work/opt/orx-transcoder"
program="$prefix/lib/orx-transcoder"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# Layout.
for file in "$build"/bin/*; do
  name="$(basename "$file")"
  [ screen-grab = "$name" ] && continue  # a documentation tool
  # Files of runs (list, logs, locks, temporaries other tests are writing meanwhile) are not
  # executable; programs and plugin files are.
  [ -f "$file" ] && [ -x "$file" ] || continue
  [ -f "$program/$name" ] || fail "$name of build/bin is not in the program folder"
done
for name in Transcoder orx-transcode orxinfo; do
  [ -L "$prefix/bin/$name" ] || fail "bin/$name is not a link"
  [ "$(readlink -f "$prefix/bin/$name")" = "$(readlink -f "$program/$name")" ] || fail "bin/$name leads elsewhere"
done
# (ldd on the link itself would take $ORIGIN from the link's folder; a started program's
# is the folder of its real path.)
ldd "$program/orx-transcode" | grep -q "liborxplatform.so => $program/" ||
  fail "orx-transcode does not take the platform library from the program folder: $(ldd "$program/orx-transcode")"
if grep -rl --binary-files=binary -F "$build/bin" "$program" >/dev/null; then
  fail "installed files still name the build folder: $(grep -rl -F "$build/bin" "$program")"
fi

# Desktop files.
desktop="$prefix/share/applications/orx-transcoder.desktop"
metainfo="$prefix/share/metainfo/org.orx.Transcoder.metainfo.xml"
grep -qx "Exec=$prefix/bin/Transcoder %F" "$desktop" || fail "the menu entry does not start the installed program"
for size in 16 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/orx-transcoder.png"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/orx-transcoder.svg" || fail "no scalable icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  echo "SKIP desktop-file-validate (desktop-file-utils not installed)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
else
  echo "SKIP appstreamcli validate (appstream not installed)"
fi

# Use by a user without the right to write the program folder.
home="$work/home"
mkdir -p "$home" "$work/out"
cp "$fixtures/avi_mpeg4_mp3_640x480.avi" "$work/clip.avi"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$home" "$work/out"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod -R a-w "$program"
fi
before="$(ls -la "$program")"
run() {
  "${as_user[@]}" env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-}" "$@"
}
data="$home/.local/share/orx-transcoder"

run "$prefix/bin/orx-transcode" --help >/dev/null || fail "orx-transcode --help"
run "$prefix/bin/orx-transcode" -o "$work/out" "$work/clip.avi" >"$work/run.log" 2>&1 ||
  { cat "$work/run.log"; fail "orx-transcode from the installed place"; }
grep -q "完成" "$work/run.log" || { cat "$work/run.log"; fail "no 完成 line"; }
"$prefix/bin/orxinfo" --verify "$work/out/clip.orx" >/dev/null || fail "the output does not verify"
[ -s "$data/ORXLOG.txt" ] || fail "no task log in $data"

# The window program, started with a file: it adds the task and saves the list; then it is
# ended (SIGTERM through timeout, which also bounds it).
listed() { LC_ALL=C grep -qaP 'c\x00l\x00i\x00p\x00\.\x00a\x00v\x00i\x00' "$data/OrxTranscoder.lst" 2>/dev/null; }
run timeout 60 "$prefix/bin/Transcoder" "$work/clip.avi" >"$work/window.log" 2>&1 &
window=$!
for _ in $(seq 300); do
  listed && break
  sleep 0.1
done
kill "$window" 2>/dev/null || true
wait "$window" || true
listed || { cat "$work/window.log"; fail "the window program saved no list holding its file argument in $data"; }
[ "$(stat -c %a "$data")" = 700 ] || fail "$data is not private"

[ "$before" = "$(ls -la "$program")" ] || fail "the program folder changed"
echo "installed program works from $prefix"
