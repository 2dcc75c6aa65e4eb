#!/usr/bin/env bash
# Writes with curl as a user's upload tool would make them: a locked file and a link to a folder
# outside the document root keep what they hold against every spelling of a write, with WebDAV
# on and off; a body curl sends from its standard input (chunked) is stored whole, and an upload
# that asks to hear first gets its "100 Continue".
#
#   tests/e2e/dav_writes_test.sh [BUILD_DIR]
#
# Exits 77 (ctest's skip) when curl is missing; under CI=true that fails instead.
set -euo pipefail

name="dav writes"
build=${1:-build}
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
# shellcheck source=tests/e2e/dav_server.sh
. "$(dirname "$0")/dav_server.sh"
need "apt-get install curl" curl sha256sum

outside=$work/outside
mkdir -p "$outside"
echo outside >"$outside/kept.txt"
dav_start
ln -s "$outside" "$www/out"
echo locked >"$www/locked.txt"
auth=(-u tester:secret)

# status METHOD URL [CURL ARGUMENTS...]: the final status code of one request.
status() {
  local method=$1 path=$2
  shift 2
  curl -s -o /dev/null -w '%{http_code}' -m 10 "${auth[@]}" -X "$method" "$@" "$url$path"
}
expect() {
  local want=$1 what=$2 got
  shift 2
  got=$(status "$@")
  [ "$got" = "$want" ] || fail "$what: $got, expected $want"
}
outside_unchanged() {
  [ "$(cat "$outside/kept.txt")" = outside ] || fail "$1 changed a file outside the tree"
  [ "$(ls "$outside")" = kept.txt ] || fail "$1 made or removed a name outside the tree"
}

lock='<?xml version="1.0"?><D:lockinfo xmlns:D="DAV:"><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>'
expect 200 "LOCK" LOCK /locked.txt --data-binary "$lock"
for spelling in "PUTX /locked.txt --data-binary x" "DELETEX /locked.txt" \
  "MOVE /locked.txt -H New-Uri:/moved.txt" "MOVEX /locked.txt -H Destination:/moved.txt"; do
  # shellcheck disable=SC2086
  expect 423 "$spelling on a locked file" $spelling
  [ "$(cat "$www/locked.txt")" = locked ] && [ ! -e "$www/moved.txt" ] || fail "$spelling passed the lock"
done
ok "PUTX, DELETEX and MOVE by New-Uri honour a lock"
for spelling in "PUTX /out/new.txt --data-binary x" "DELETEX /out/kept.txt" \
  "MOVE /out/kept.txt -H New-Uri:/taken.txt"; do
  # shellcheck disable=SC2086
  expect 403 "$spelling with WebDAV on" $spelling
  outside_unchanged "$spelling"
done
ok "with WebDAV on no spelling writes through the link"

head -c 5242880 /dev/urandom >"$work/data.bin"
curl -s -o /dev/null -m 30 "${auth[@]}" -T - "$url/chunked.bin" <"$work/data.bin"
[ "$(sha256sum <"$www/chunked.bin")" = "$(sha256sum <"$work/data.bin")" ] ||
  fail "the chunked upload was not stored whole"
ok "a chunked upload is stored whole (sha256)"
trace=$(curl -s -v -o /dev/null -m 30 "${auth[@]}" -H 'Expect: 100-continue' -T "$work/data.bin" \
  "$url/expect.bin" 2>&1)
grep -q '^< HTTP/1.1 100 Continue' <<<"$trace" || fail "no 100 Continue: $trace"
cmp -s "$work/data.bin" "$www/expect.bin" || fail "the upload after 100 Continue was not stored whole"
ok "an upload that asks first gets 100 Continue"

stop_program dav
reg "$work/hklm.reg" DAV /v DAV /t REG_SZ /d Off
start_program dav "$work/hklm.reg" "${url##*:}"
for spelling in "PUT /out/new.txt --data-binary x" "PUT /out/kept.txt --data-binary x" "DELETE /out/kept.txt" \
  "MOVE /out/kept.txt -H New-Uri:/taken.txt" "MOVE /locked.txt -H New-Uri:/out/moved.txt"; do
  # shellcheck disable=SC2086
  expect 403 "$spelling with WebDAV off" $spelling
  outside_unchanged "$spelling"
done
[ ! -e "$www/taken.txt" ] && [ -e "$www/locked.txt" ] || fail "a refused MOVE moved a file"
expect 200 "PUT inside the tree" PUT /inside.txt --data-binary inside
ok "with WebDAV off PUT, DELETE and MOVE through the link are 403"

stop_program dav
finish
