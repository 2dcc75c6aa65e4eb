#!/usr/bin/env bash
# rclone's WebDAV remote against the program with WebDAV on: a folder of 100 files (and one
# below a subfolder) synced up, some of them changed in size and some removed, synced up again,
# then synced back down into an empty folder. `rclone check --download` compares the contents
# byte for byte each time (plain WebDAV gives rclone sizes only), and the tree on the server must
# be the local folder.
#
#   tests/e2e/rclone_test.sh [BUILD_DIR]
#
# Exits 77 (ctest's skip) when rclone is missing; under CI=true that fails instead.
set -euo pipefail

name=rclone
build=${1:-build}
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
# shellcheck source=tests/e2e/dav_server.sh
. "$(dirname "$0")/dav_server.sh"

dav_start rclone
local_dir=$work/local
mkdir -p "$local_dir/sub"
for i in $(seq 1 100); do head -c $((i * 37)) /dev/urandom >"$local_dir/file$i.bin"; done
echo "below a folder" >"$local_dir/sub/nested.txt"

export RCLONE_CONFIG_DAV_TYPE=webdav RCLONE_CONFIG_DAV_URL="$url/" RCLONE_CONFIG_DAV_VENDOR=other \
  RCLONE_CONFIG_DAV_USER=tester
RCLONE_CONFIG_DAV_PASS=$(rclone obscure secret)
export RCLONE_CONFIG_DAV_PASS
rc() { timeout 120 rclone --config /dev/null --retries 1 --low-level-retries 1 "$@" >>"$work/rclone.log" 2>&1; }
check() {
  rc check --download "$1" "$2" || fail "rclone check --download $1 $2 finds differences: $(tail -5 "$work/rclone.log")"
  diff -r "$1" "$www/up" >/dev/null 2>&1 || fail "the server's tree is not $1: $(diff -rq "$1" "$www/up" | head -5)"
}

rc sync "$local_dir" dav:up || fail "rclone sync up failed: $(tail -5 "$work/rclone.log")"
check "$local_dir" dav:up
ok "101 files synced up, their contents the same"

for i in 3 7 50 99; do head -c $((i * 37 + 500)) /dev/urandom >"$local_dir/file$i.bin"; done
: >"$local_dir/file20.bin"
rm "$local_dir/file11.bin" "$local_dir/file12.bin"
rc sync "$local_dir" dav:up || fail "the second rclone sync up failed: $(tail -5 "$work/rclone.log")"
check "$local_dir" dav:up
[ ! -e "$www/up/file11.bin" ] || fail "a file removed locally stays on the server"
ok "files changed in size and removed, synced again"

back=$work/back
rc sync dav:up "$back" || fail "rclone sync back failed: $(tail -5 "$work/rclone.log")"
rc check --download "$back" dav:up || fail "the folder synced back differs: $(tail -5 "$work/rclone.log")"
diff -r "$local_dir" "$back" >/dev/null || fail "the folder synced back is not the one synced up"
ok "synced back down, the same files"

stop_program dav
finish
