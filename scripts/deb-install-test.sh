#!/usr/bin/env bash
# The Debian package on a fresh Debian 12: builds the tree and `cpack -G DEB`, makes a minimal
# bookworm root with debootstrap in a temporary folder, and in it (chroot):
#   1. `apt install ./orx-transcoder_*.deb` as a user would, from the Debian mirror alone;
#   2. `orx-transcode --help` from the installed path;
#   3. the menu entry: desktop-file-validate, and the desktop's MIME cache lists it for every
#      accepted source type (what "Open with" and gtk-launch-style lookups read);
#   4. as an ordinary user (uid 65534): a clip transcoded by the installed orx-transcode and
#      verified by orxinfo, the window program (offscreen) taking a file argument as a task,
#      the list and the log in ~/.local/share/orx-transcoder, the program folder untouched;
#   5. `apt remove` leaves no program file behind.
#
# Needs root, debootstrap (apt-get install debootstrap) and the Debian mirror
# (DEBIAN_MIRROR, default http://deb.debian.org/debian). Not part of CI: it downloads a
# whole base system and the package's dependencies. Downloaded packages are kept in
# /var/cache/orx-deb-install-test for the next run. Measured once on an 8-core machine busy
# with other builds (load average about 55): 27 minutes, of which the build and cpack took 7,
# debootstrap 7 and `apt install` 10 (183 MB of dependencies downloaded).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
cache=/var/cache/orx-deb-install-test
[ "$(id -u)" -eq 0 ] || { echo "deb-install-test: needs root (debootstrap, chroot, mount)"; exit 2; }
command -v debootstrap >/dev/null || { echo "deb-install-test: install debootstrap first"; exit 2; }

start=$SECONDS
step() { echo "== [$((SECONDS - start)) s] $*"; }
fail() { echo "FAIL: $*"; exit 1; }

step "building and packaging"
bash scripts/build.sh >/dev/null
(cd build && cpack -G DEB >/dev/null)
deb="$(ls -t build/orx-transcoder_*.deb | head -n 1)"
clip="build/fixtures/avi_mpeg4_mp3_640x480.avi"
[ -f "$clip" ] || fail "no fixture clip $clip (the build makes it)"

work="$(mktemp -d /tmp/orx-deb-install-test.XXXXXX)"
root="$work/root"
cleanup() {
  for mount in "$root/dev/pts" "$root/dev" "$root/proc"; do
    mountpoint -q "$mount" 2>/dev/null && umount -l "$mount"
  done
  rm -rf "$work"
}
trap cleanup EXIT

step "debootstrap bookworm (minbase) from $mirror"
mkdir -p "$cache"
debootstrap --variant=minbase --cache-dir="$cache" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log"; fail "debootstrap"; }
# A fresh Debian 12 also has its updates and security suites.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security} bookworm-security main
EOF
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }

step "apt install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
cp "$clip" "$root/tmp/clip.avi"
chmod 644 "$root/tmp/clip.avi"
in_root apt-get update -qq
in_root apt-get install -y -q "./tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log"; fail "apt install of the package"; }
grep -E "^(Need to get|After this operation)" "$work/install.log" || true

step "orx-transcode --help from the installed path"
in_root /usr/bin/orx-transcode --help >"$work/help.txt" || fail "orx-transcode --help"
head -n 2 "$work/help.txt"
[ "$(in_root readlink -f /usr/bin/orx-transcode)" = /usr/lib/orx-transcoder/orx-transcode ] ||
  fail "/usr/bin/orx-transcode does not lead into the program folder"

step "menu entry"
in_root apt-get install -y -q desktop-file-utils >/dev/null
in_root desktop-file-validate /usr/share/applications/orx-transcoder.desktop || fail "desktop-file-validate"
echo "desktop-file-validate: no complaints"
for type in video/x-msvideo video/x-matroska application/vnd.rn-realmedia video/mp2t video/mp4 video/x-flv video/x-ms-wmv; do
  grep -q "^$type=.*orx-transcoder.desktop" "$root/usr/share/applications/mimeinfo.cache" ||
    fail "the MIME cache does not offer the program for $type"
done
echo "MIME cache: orx-transcoder.desktop offered for all 7 source types"
grep -E "^(Name|Exec|Icon)=" "$root/usr/share/applications/orx-transcoder.desktop"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/orx-transcoder.svg" ] || fail "no icon"

step "use by an ordinary user"
home=/tmp/user-home
mkdir -p "$root$home" "$root/tmp/out"
chown 65534:65534 "$root$home" "$root/tmp/out"
as_user() {
  chroot "$root" setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home" "$@"
}
before="$(ls -la "$root/usr/lib/orx-transcoder")"
as_user orx-transcode -o /tmp/out /tmp/clip.avi || fail "orx-transcode as a user"
in_root /usr/bin/orxinfo --verify /tmp/out/clip.orx || fail "the output does not verify"
data="$root$home/.local/share/orx-transcoder"
[ -s "$data/ORXLOG.txt" ] || fail "no task log in the user's data folder"
as_user timeout 60 Transcoder /tmp/clip.avi >"$work/window.log" 2>&1 &
window=$!
for _ in $(seq 300); do
  [ -s "$data/OrxTranscoder.lst" ] && break
  sleep 0.1
done
kill "$window" 2>/dev/null || true
wait "$window" || true
[ -s "$data/OrxTranscoder.lst" ] || { cat "$work/window.log"; fail "the window program saved no task list"; }
echo "user data folder: $(ls "$data" | tr '\n' ' ')"
[ "$before" = "$(ls -la "$root/usr/lib/orx-transcoder")" ] || fail "the program folder changed"

step "apt remove"
in_root apt-get remove -y -q orx-transcoder >/dev/null
[ ! -e "$root/usr/lib/orx-transcoder" ] && [ ! -e "$root/usr/bin/Transcoder" ] || fail "files left after apt remove"

step "all passed"
