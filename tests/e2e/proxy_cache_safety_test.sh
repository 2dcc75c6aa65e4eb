#!/usr/bin/env bash
# What a shared cache must never serve or pass on, end to end with curl against an origin that
# frames its answers badly (hostile_origin.py): a chunked 50 MiB answer cut by a kill -9 of the
# program is never served short after the restart, and the part it left is removed by the next
# maintenance pass, while one with a length cut alongside is counted and resumed; chunked framing beside a Content-Length, and differing Content-Lengths; the
# headers a Connection line names, in both directions; copies marked no-cache, max-age=0 or with
# an Expires in the past; a PUT or a POST that retires the copies it changed; a folded request
# line.
#
#   tests/e2e/proxy_cache_safety_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# Exits 77 (ctest's skip) when curl or python3 is missing; under CI=true that fails instead.
set -euo pipefail

build=${1:-build}
name=proxy_cache_safety
. "$(dirname "$0")/program_lib.sh"
. "$(dirname "$0")/cache_proxy_lib.sh"

start_cache_origin hostile_origin.py
cache_proxy_store
reg "$store" Cache /v CacheSize /t REG_DWORD /d 500
reg "$store" Cache /v CacheGarbageCollectionTimer /t REG_DWORD /d 1
PASS_HTTP=On start_program p "$store" "$port"

get() { curl -s --max-time 60 -x "$proxy" "$@"; }
last_request() { tr -d '\r' <"$(ls "$record"/*.req | tail -1)"; }
label_count() { grep -cF " $1: $cache$2" "$work/p/cache.log" 2>/dev/null || true; }

# ---- A kill -9 in the middle of a chunked answer and of one with a length ------------------------
body_of() {
  /usr/bin/python3 -c '
import sys
chunk = bytes((i * 13 + i // 253) % 256 for i in range(1 << 16))
sys.stdout.buffer.write(chunk * int(sys.argv[1]))' "$1" | sha256sum
}
want=$(body_of 800)
want_cl=$(body_of 320)
curl -s --max-time 60 -o "$work/huge.cut" -x "$proxy" "$origin/huge" &
cut=$!
curl -s --max-time 60 -o "$work/slowcl.cut" -x "$proxy" "$origin/slowcl" &
cut_cl=$!
part=
for _ in $(seq 200); do
  part=$(find "$cache" -maxdepth 1 -name '.~*~huge' -size +10M 2>/dev/null | head -1 || true)
  [ -n "$part" ] && [ -n "$(find "$cache" -maxdepth 1 -name slowcl -size +5M 2>/dev/null || true)" ] && break
  sleep 0.05
done
[ -n "$part" ] || fail "no part of /huge was being written: $(ls -la "$cache" 2>&1)"
[ ! -e "$cache/huge" ] || fail "the copy is visible under its name while it is written"
kill -9 "${program_pids[p]}"
wait "${program_pids[p]}" 2>/dev/null || true
unset "program_pids[p]"
wait "$cut" "$cut_cl" 2>/dev/null || true
[ "$(sha256sum <"$work/huge.cut")" != "$want" ] && [ "$(sha256sum <"$work/slowcl.cut")" != "$want_cl" ] ||
  fail "the transfers were not cut"
[ ! -e "$cache/huge" ] && [ -e "$part" ] || fail "after the kill: $(ls -la "$cache")"
grep -qxF "$cache/slowcl" <(tr -d '\r' <"$www/.modified") || fail "the cut copy was never journaled"
ok "a chunked answer is written under a part name: a kill -9 leaves no copy under its name"

PASS_HTTP=On start_program p "$store" "$port"
for round in again revalidated; do
  code=$(get -o "$work/huge.$round" -w '%{http_code}' "$origin/huge") || fail "$round: curl failed"
  [ "$code" = 200 ] && [ "$(sha256sum <"$work/huge.$round")" = "$want" ] ||
    fail "$round: $code with $(stat -c %s "$work/huge.$round") bytes"
done
[ "$(hits /huge)" = 3 ] || fail "/huge: $(hits /huge) hits"
last_request | grep -qx 'If-Modified-Since: Wed, 01 Jan 2020 00:00:00 GMT' || fail "no revalidation: $(last_request)"
[ "$(label_count 'Expires(Cache Staled)' /huge)" = 0 ] || fail "the 304 was stored"
ok "after the restart the whole body comes (sha256 equal), then from the copy after the origin's 304"
for _ in $(seq 100); do [ -e "$part" ] || break; sleep 0.1; done
[ ! -e "$part" ] || fail "the leftover part stays: $(tail -5 "$work/p/cache.log")"
grep -qF "Cache: Unfinished copy removed: $part" "$work/p/cache.log" || fail "no removal line: $(cat "$work/p/cache.log")"
grep -qE "Cache: [0-9]+ bytes: $cache/slowcl\$" <(tr -d '\r' <"$work/p/cache.log") ||
  fail "the cut copy was not counted: $(cat "$work/p/cache.log")"
ok "the next maintenance pass removes the part the kill left and counts the cut copy with a length"
code=$(get -o "$work/slowcl.again" -w '%{http_code}' "$origin/slowcl")
[ "$code" = 200 ] && [ "$(sha256sum <"$work/slowcl.again")" = "$want_cl" ] || fail "/slowcl again: $code"
[ "$(label_count 'Expires(InterruptedData - Proxy Range Request)' /slowcl)" = 1 ] || fail "no resume of /slowcl"
ok "the cut copy with a length is resumed whole"

# ---- One reading of an answer's length ----------------------------------------------------------
for round in origin cache; do
  body=$(get -D "$work/clte.$round" "$origin/clte")
  [ "$body" = "hello world" ] || fail "CL+TE from the $round: \"$body\""
  ! grep -qi '^Content-Length' "$work/clte.$round" || fail "CL+TE from the $round: $(cat "$work/clte.$round")"
done
[ "$(hits /clte)" = 1 ] || fail "/clte: $(hits /clte) hits"
! grep -qi 'Content-Length' "$cache/clte" || fail "the copy keeps the length: $(cat "$cache/clte")"
ok "chunked framing beside Content-Length: the length is neither relayed nor stored"
for path in /twocl /listcl; do
  code=$(get -o "$work/cl.page" -w '%{http_code}' "$origin$path")
  [ "$code" = 500 ] && grep -q "Can't make connection with the requested server" "$work/cl.page" ||
    fail "$path: $code $(cat "$work/cl.page")"
  [ ! -e "$cache${path}" ] || fail "$path was stored"
done
[ "$(grep -c 'Content-Length values differ' "$work/p/errors.log")" = 2 ] || fail "error log: $(cat "$work/p/errors.log")"
[ "$(get "$origin/samecl")" = hello ] || fail "a repeated length"
ok "differing Content-Lengths get the 500 page and the error log says why; \"5, 5\" is one length"

# ---- Hop-by-hop headers in both directions -------------------------------------------------------
get -D "$work/hop.h" -o /dev/null -H 'Connection: X-Hop' -H 'X-Hop: secret' -H 'TE: trailers' \
  -H 'X-Sent: 1' "$origin/hop"
last_request | grep -qx 'X-Sent: 1' || fail "the request lost its own lines: $(last_request)"
! last_request | grep -qiE '^(X-Hop|TE|Connection):' || fail "hop-by-hop lines reached the origin: $(last_request)"
grep -qi '^X-Kept: 2' "$work/hop.h" && ! grep -qi '^X-Origin-Hop' "$work/hop.h" || fail "to the client: $(cat "$work/hop.h")"
grep -q '^X-Kept: 2' "$cache/hop" && ! grep -qi 'X-Origin-Hop' "$cache/hop" || fail "the copy: $(cat "$cache/hop")"
ok "what a Connection line names stays on its hop, towards the origin and towards the client and cache"

# ---- The origin's own limits -------------------------------------------------------------------
for path in /nocache /maxage0 /expired; do
  get -o /dev/null "$origin$path"
  get -o /dev/null "$origin$path"
  [ "$(hits $path)" = 2 ] || fail "$path: $(hits $path) hits"
done
[ "$(label_count 'Expires(CacheFile includes Cache-Control: no-cache)' /nocache)" = 1 ] &&
  [ "$(label_count 'Expires(CacheFile Stale)' /maxage0)" = 1 ] &&
  [ "$(label_count 'Expires(CacheFile Stale)' /expired)" = 1 ] || fail "labels: $(cat "$work/p/cache.log")"
ok "with CacheDefaultExpiry 60, copies marked no-cache, max-age=0 or expired each reach the origin"
get -o /dev/null "$origin/lmnocache"
answer=$(get -i -H 'If-Modified-Since: Wed, 01 Jan 2020 00:00:00 GMT' "$origin/lmnocache" | tr -d '\r')
head -1 <<<"$answer" | grep -q '^HTTP/1.1 304 ' || fail "the client's own condition: $answer"
[ "$(hits /lmnocache)" = 2 ] || fail "/lmnocache: $(hits /lmnocache) hits"
[ "$(last_request | grep -ci '^If-Modified-Since:')" = 1 ] || fail "conditions sent: $(last_request)"
ok "a no-cache copy with Last-Modified is confirmed with one If-Modified-Since; the client keeps its 304"

# ---- A change retires the copies -------------------------------------------------------------------
for path in /doc /doc2; do get -o /dev/null "$origin$path"; get -o /dev/null "$origin$path"; done
[ "$(hits /doc)$(hits /doc2)" = 11 ] || fail "the copies do not answer: $(hits /doc) $(hits /doc2)"
[ "$(get -o /dev/null -w '%{http_code}' -X PUT -d new "$origin/doc")" = 201 ] || fail "PUT"
[ "$(get "$origin/doc")" = "body of /doc #3" ] || fail "the GET after the PUT was answered from the copy"
[ "$(get -o /dev/null -w '%{http_code}' -d x=1 "$origin/form")" = 303 ] || fail "POST"
[ "$(get "$origin/doc2")" = "body of /doc2 #2" ] || fail "the POST's Location kept its copy"
ok "a PUT retires its URL's copy, a POST the copy its Location names: the next GET reaches the origin"

# ---- A folded request line -----------------------------------------------------------------------
reply=$(/usr/bin/python3 - "$proxy_port" "$origin_port" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(("GET http://127.0.0.1:%s/fold HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\n 2\r\n\r\n" % sys.argv[2]).encode())
print(s.recv(100).decode("latin-1").split("\r\n")[0])
PY
)
grep -q ' 400 ' <<<"$reply" || fail "a folded line: $reply"
[ "$(hits /fold)" = 0 ] || fail "the folded request reached the origin"
ok "a proxied request with a folded line gets 400"
stop_program p
finish
