#!/usr/bin/env bash
# The proxy's disk cache end to end with curl against a loopback origin that counts what it is
# asked (cache_origin.py): for each rule of the cache decision a pair of requests, the origin's
# hit count after them and the cache log's reason label; revalidation with If-Modified-Since
# (the origin's 304 gives the client the cached 200); the client's own condition answered 304
# from the cache; pipelined requests answered from the cache and the origin; the shared-cache
# rules (credentials, private, no-store, Vary, POST); a chunked answer stored decoded; the
# resume of a truncated cache file (the whole body and 206 rows with a Range before, at and past
# the cached size); two clients fetching one slow URL at once; cache-only mode; the web side's
# 403 for the cache inside the document root; a stop that ends a fetch waiting for a silent
# origin; and clients that give up on a silent origin, whose slots are free again within seconds.
#
#   tests/e2e/proxy_cache_test.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# Exits 77 (ctest's skip) when curl or python3 is missing; under CI=true that fails instead.
set -euo pipefail

build=${1:-build}
name=proxy_cache
. "$(dirname "$0")/program_lib.sh"
. "$(dirname "$0")/cache_proxy_lib.sh"

start_cache_origin cache_origin.py
cache_proxy_store
reg "$store" Cache /v CacheSize /t REG_DWORD /d 100
PASS_HTTP=On start_program p "$store" "$port"

get() { curl -s --max-time 20 -x "$proxy" "$@"; }
# The length of a cache file's header block, its blank line included.
header_length() { /usr/bin/python3 -c 'import sys; print(open(sys.argv[1], "rb").read(65536).index(b"\r\n\r\n") + 4)' "$1"; }
label_count() { grep -cF " $1: $cache$2" "$work/p/cache.log" 2>/dev/null || true; }

# ---- The decision table: a pair of requests, the origin's hits, the label -------------------
[ "$(get "$origin/fresh")" = "body of /fresh" ] || fail "first /fresh"
[ "$(get "$origin/fresh")" = "body of /fresh" ] || fail "second /fresh"
[ "$(hits /fresh)" = 1 ] || fail "a fresh copy was fetched again: $(hits /fresh) hits"
[ "$(label_count Create /fresh)" = 1 ] || fail "cache log: $(cat "$work/p/cache.log")"
grep -q "\"GET $origin/fresh HTTP/1.1\" 200 \*\$" <(tr -d '\r' <"$work/p/proxy.log") ||
  fail "no \"200 *\" line for the hit: $(cat "$work/p/proxy.log")"
head -c 17 "$cache/fresh" | grep -q '^HTTP/1.1 200 OK' || fail "the cache file: $(head -3 "$cache/fresh")"
ok "a fresh copy answers the second request (1 hit, \"Create\", \"200 *\")"


# Each row: curl arguments, the hits of /fresh after it, the label it stores (or none).
rows=(
  "-I|2|"
  "-H Pragma:no-cache|3|Expires(Pragma: No-Cache)"
  "-H Cache-Control:no-cache|4|Expires(Cache-control: no-cache)"
  "-u user:pw|5|"
  "-r 3-|6|Expires(Range Request)"
  "|6|"
)
for row in "${rows[@]}"; do
  IFS='|' read -r args want label <<<"$row"
  # shellcheck disable=SC2086
  get $args -o /dev/null "$origin/fresh"
  [ "$(hits /fresh)" = "$want" ] || fail "after \"$args\": $(hits /fresh) hits, not $want"
  [ -z "$label" ] || [ "$(label_count "$label" /fresh)" = 1 ] || fail "no \"$label\" for \"$args\""
done
[ "$(grep -c ": $cache/" "$work/p/cache.log")" = 4 ] || fail "a HEAD or an answer to credentials was stored: $(cat "$work/p/cache.log")"
ok "HEAD, Pragma, Cache-Control, Authorization and Range go to the origin; HEAD and credentials store nothing"

# Requests written at once: each from the cache or the origin, as the rules say, in order.
pipe_get() { printf 'GET %s HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n' "$1"; }
others=$(hits /other) freshes=$(hits /fresh)
answers=$(/usr/bin/python3 "$(dirname "$0")/pipelined_client.py" "$proxy_port" \
  "$(pipe_get "$origin/fresh")" "$(pipe_get "$origin/other")" "$(pipe_get "$origin/fresh")")
[ "$answers" = "HTTP/1.1 200 OK keep 15
HTTP/1.1 200 OK keep 15
HTTP/1.1 200 OK close 15" ] || fail "pipelined, from the cache and the origin: $answers"
[ "$(hits /fresh)" = "$freshes" ] && [ "$(hits /other)" = $((others + 1)) ] ||
  fail "pipelined hits: /fresh $(hits /fresh), /other $(hits /other)"
ok "requests written at once are answered in order, from the cache and from the origin"

# The cached file itself decides: empty, headers that never end, stale by the default expiry.
: >"$cache/fresh"
get -o /dev/null "$origin/fresh"
[ "$(label_count 'Expires(CacheFile size is Zero)' /fresh)" = 1 ] || fail "empty file: $(tail -2 "$work/p/cache.log")"
{ printf 'HTTP/1.1 200 OK\r\n'; head -c 9000 /dev/zero | tr '\0' 'x'; } >"$cache/fresh"
get -o /dev/null "$origin/fresh"
[ "$(label_count 'Expires(CacheFile Headers Not Complete)' /fresh)" = 1 ] || fail "headers not complete"
touch -d '2 hours ago' "$cache/fresh"
get -o /dev/null "$origin/fresh"
[ "$(label_count 'Expires(Default)' /fresh)" = 1 ] || fail "default expiry: $(tail -2 "$work/p/cache.log")"
[ "$(hits /fresh)" = 9 ] || fail "$(hits /fresh) hits after the three file rows"
ok "an empty file, a header block past 8192 bytes and a copy past CacheDefaultExpiry are fetched again"

for path in /pragma /redir; do get -o /dev/null "$origin$path"; get -o /dev/null "$origin$path"; done
[ "$(hits /pragma)" = 2 ] && [ "$(label_count 'Expires(CacheFile includes Pragma: no-cache)' /pragma)" = 1 ] ||
  fail "cached Pragma: $(hits /pragma) hits"
[ "$(hits /redir)" = 2 ] && [ "$(label_count 'Expires(Reponse 302)' /redir)" = 1 ] ||
  fail "cached 302: $(hits /redir) hits"
ok "a cached Pragma: no-cache and a cached 302 are fetched again with their labels"

# ---- Revalidation and the client's own condition --------------------------------------------
[ "$(get "$origin/lm")" = "validated body" ] || fail "first /lm"
answer=$(get -i "$origin/lm" | tr -d '\r')
head -1 <<<"$answer" | grep -q '^HTTP/1.1 200 ' || fail "revalidated answer: $answer"
grep -qx 'validated body' <<<"$answer" || fail "revalidated body: $answer"
grep -qx 'If-Modified-Since: Wed, 01 Jan 2020 00:00:00 GMT' <(tr -d '\r' <"$(ls "$record"/*.req | tail -1)") ||
  fail "the origin got no If-Modified-Since: $(cat "$(ls "$record"/*.req | tail -1)")"
grep -q "\"GET $origin/lm HTTP/1.1\" 200 \*\*\$" <(tr -d '\r' <"$work/p/proxy.log") || fail "no \"200 **\" line"
[ "$(label_count 'Expires(Cache Staled)' /lm)" = 0 ] || fail "the origin's 304 was stored"
[ $(( $(date +%s) - $(stat -c %Y "$cache/lm") )) -lt 30 ] || fail "the revalidated copy's time was not renewed"
ok "a copy with Last-Modified is revalidated: the origin's 304 gives the client the cached 200 (\"200 **\")"
answer=$(get -i -H 'If-Modified-Since: Wed, 01 Jan 2020 00:00:00 GMT' "$origin/lm" | tr -d '\r')
head -1 <<<"$answer" | grep -q '^HTTP/1.1 304 ' || fail "client's condition: $answer"
grep -qx 'Connection: close' <<<"$answer" || fail "the 304 has no Connection: close: $answer"
[ "$(hits /lm)" = 2 ] || fail "the client's condition reached the origin: $(hits /lm) hits"
grep -q "\"GET $origin/lm HTTP/1.1\" 304 \*\$" <(tr -d '\r' <"$work/p/proxy.log") || fail "no \"304 *\" line"
ok "a client whose If-Modified-Since holds gets 304 from the cache"

# ---- What a shared cache never keeps ----------------------------------------------------------
for path in /private /nostore /vary; do get -o /dev/null "$origin$path"; get -o /dev/null "$origin$path"; done
get -u user:pw -o /dev/null "$origin/other"; get -o /dev/null "$origin/other"
get -d x=1 -o /dev/null "$origin/post"; get -d x=1 -o /dev/null "$origin/post"
[ "$(hits /private)$(hits /nostore)$(hits /vary)$(hits /other)$(hits /post)" = 22222 ] ||
  fail "hits private $(hits /private), no-store $(hits /nostore), vary $(hits /vary), credentials $(hits /other), POST $(hits /post)"
[ ! -e "$cache/private" ] && [ ! -e "$cache/nostore" ] && [ ! -e "$cache/vary" ] && [ ! -e "$cache/post" ] ||
  fail "a private or varying answer was stored"
ok "private, no-store, varying answers, answers to credentials and POST are never stored nor served"

# ---- A chunked answer is stored decoded ------------------------------------------------------
[ "$(get "$origin/chunked")" = "first second third" ] || fail "chunked"
[ "$(get "$origin/chunked")" = "first second third" ] || fail "chunked from the cache"
[ "$(hits /chunked)" = 1 ] || fail "chunked: $(hits /chunked) hits"
! grep -qi 'transfer-encoding' "$cache/chunked" || fail "the cache file is chunked: $(cat "$cache/chunked")"
[ "$(tail -c 18 "$cache/chunked")" = "first second third" ] || fail "cache file body: $(cat "$cache/chunked")"
ok "a chunked answer is stored decoded and served from the cache"

# ---- Resume of a truncated cache file -------------------------------------------------------
want=$(/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 251) % 256 for i in range(1 << 20)))' | tee "$work/big" | sha256sum)
[ "$(get "$origin/big" | sha256sum)" = "$want" ] || fail "first /big"
header=$(header_length "$cache/big")
truncate -s $((header + 300000)) "$cache/big"
[ "$(get "$origin/big" | sha256sum)" = "$want" ] || fail "the resumed body differs"
grep -qx 'Range: bytes=300000-' <(tr -d '\r' <"$(ls "$record"/*.req | tail -1)") || fail "no resume range: $(cat "$(ls "$record"/*.req | tail -1)")"
grep -qx 'If-Range: "v1"' <(tr -d '\r' <"$(ls "$record"/*.req | tail -1)") || fail "no If-Range"
[ "$(tail -c +$((header + 1)) "$cache/big" | sha256sum)" = "$want" ] || fail "the cache file was not completed"
[ "$(label_count 'Expires(InterruptedData - Proxy Range Request)' /big)" = 1 ] || fail "resume label"
ok "a truncated cache file is resumed with Range and If-Range: the client's body and the file are whole"
for start in 100000 300000 500000; do
  truncate -s $((header + 300000)) "$cache/big"
  got=$(get -D "$work/h.$start" -r "$start-" "$origin/big" | sha256sum)
  [ "$got" = "$(tail -c +$((start + 1)) "$work/big" | sha256sum)" ] || fail "Range from $start differs"
  grep -q '^HTTP/1.1 206 ' "$work/h.$start" || fail "Range from $start: $(head -1 "$work/h.$start")"
  grep -qx "Content-Range: bytes $start-1048575/1048576" <(tr -d '\r' <"$work/h.$start") ||
    fail "Content-Range from $start: $(cat "$work/h.$start")"
  grep -qx 'Connection: close' <(tr -d '\r' <"$work/h.$start") || fail "no Connection: close from $start"
  [ "$(tail -c +$((header + 1)) "$cache/big" | sha256sum)" = "$want" ] || fail "file after Range from $start"
done
ok "Range before, at and past the cached size gets the right 206 and completes the file"

# ---- Two clients at once -----------------------------------------------------------------------
get -o "$work/slow1" "$origin/slow" &
first=$!
sleep 0.6
get -o "$work/slow2" "$origin/slow"
wait "$first"
for f in slow1 slow2; do [ "$(sha256sum <"$work/$f")" = "$want" ] || fail "$f is not whole"; done
[ "$(hits /slow)" = 2 ] || fail "slow: $(hits /slow) hits"
[ "$(label_count 'Expires(Cache in Busy)' /slow)" = 1 ] || fail "busy label: $(cat "$work/p/cache.log")"
[ "$(tail -c +$(( $(header_length "$cache/slow") + 1 )) "$cache/slow" | sha256sum)" = "$want" ] ||
  fail "the cache file of the two writers is torn"
ok "a file being written is fetched again (\"Expires(Cache in Busy)\"), both bodies and the file whole"

# ---- The web side does not serve the cache ----------------------------------------------------
printf 'HTTP/1.0 200 OK\r\n\r\nsite' >"$www/site.txt"
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/site.txt")" = 200 ] || fail "the site"
for path in "http/127.0.0.1%253a$origin_port/fresh" http/ %68ttp/ ftp/x .modified .cachefiles; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/$path")
  [ "$code" = 403 ] || fail "/$path answers $code"
done
ok "the web side answers 403 for the cache's folders, journal and index"
grep -qF "$cache/fresh" "$www/.modified" || fail "the journal lists no cache file: $(cat "$www/.modified" 2>/dev/null)"
ok "the journal lists the files the cache wrote"
stop_program p

# ---- Cache-only mode ---------------------------------------------------------------------------
reg "$store" Cache /v CacheOnly /t REG_SZ /d On
PASS_HTTP=On start_program p "$store" "$port"
before=$(grep -c '' "$record/hits")
[ "$(get "$origin/fresh")" = "body of /fresh" ] || fail "cache-only hit"
code=$(get -o "$work/miss" -w '%{http_code}' "$origin/never")
[ "$code" = 404 ] && grep -q 'CacheOnly mode' "$work/miss" || fail "cache-only miss: $code $(cat "$work/miss")"
mkdir -p "$cache/folder"
answer=$(get -i "$origin/folder" | tr -d '\r')
head -1 <<<"$answer" | grep -q ' 302 Found' || fail "folder: $answer"
grep -qx "Location: $origin/folder/" <<<"$answer" || fail "folder Location: $answer"
grep -q "\"GET $origin/folder HTTP/1.1\" 302 \*\*\$" <(tr -d '\r' <"$work/p/proxy.log") || fail "no \"302 **\""
[ "$(grep -c '' "$record/hits")" = "$before" ] || fail "cache-only mode reached the origin"
ok "cache-only mode: a copy answers, a miss gets 404, a folder its redirect, the origin nothing"
stop_program p

# ---- A stop wakes a fetch that waits for a silent origin ----------------------------------------
reg "$store" Cache /v CacheOnly /t REG_SZ /d Off
PASS_HTTP=On start_program p "$store" "$port"
curl -s -o /dev/null --max-time 60 -x "$proxy" "$origin/silent" &
silent=$!
for _ in $(seq 50); do [ "$(hits /silent)" = 1 ] && break; sleep 0.1; done
[ "$(hits /silent)" = 1 ] || fail "the silent origin was never asked"
started=$(date +%s)
stop_program p
[ $(( $(date +%s) - started )) -lt 10 ] || fail "the stop took $(( $(date +%s) - started )) s with a fetch waiting"
kill "$silent" 2>/dev/null || true
wait "$silent" 2>/dev/null || true
ok "a stop ends a fetch that waits for a silent origin at once"

# ---- Clients that give up on a silent origin free their slots ------------------------------------
PASS_HTTP=On start_program p "$store" "$port"
echo "a document" >"$www/doc.txt"
impatient=()
for _ in $(seq 60); do
  curl -s -o /dev/null --max-time 1 -x "$proxy" "$origin/silent" &
  impatient+=($!)
done
wait "${impatient[@]}" 2>/dev/null || true
sleep 4
[ "$(curl -s --max-time 10 "http://127.0.0.1:$port/doc.txt")" = "a document" ] ||
  fail "the web side found no free slot after sixty clients left a silent origin"
[ "$(grep -c 'supposed to be client abort' "$work/p/errors.log")" -ge 50 ] ||
  fail "clients that left: $(grep -c 'supposed to be client abort' "$work/p/errors.log")"
ok "sixty clients that give up on a silent origin free every slot within seconds"
stop_program p
finish
