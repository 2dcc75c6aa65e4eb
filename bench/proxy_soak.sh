#!/usr/bin/env bash
# A bounded mixed load through the proxy for SECONDS (default 600), meant for the sanitizer
# build, with the disk cache on: 8 clients in parallel, each looping over a small miss (a query
# is never cached), a small hit, a 1 MiB answer whose cache file is removed now and then (so it
# is fetched and written again while other clients read or write it), a chunked hit, a POST, a
# CONNECT carrying a TLS session, and a client that leaves in the middle of the 1 MiB body.
# Every whole answer must be right; at the end the cache files must be whole, and the program
# must stop without a sanitizer report (leaks included) and with no more descriptors than it
# started with.
#
#   bench/proxy_soak.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=${1:?usage: proxy_soak.sh BUILD_DIR [SECONDS]}
seconds=${2:-600}
name=proxy_soak
tests=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
. "$tests/program_lib.sh"

. "$tests/proxy_peers.sh"
start_origin "$work/record"
start_tls_server

store=$work/hklm.reg
proxy_store "$store"
cache=$work/cache
mkdir -p "$cache"
reg "$store" Cache /v Cache /t REG_SZ /d On
reg "$store" Cache /v CacheRoot /t REG_SZ /d "$cache"
reg "$store" Cache /v CacheDefaultExpiry /t REG_DWORD /d 60
reg "$store" Cache /v CacheLog /t REG_SZ /d Off
PASS_HTTP=On start_program p "$store" "$port"
pid=${program_pids[p]}
descriptors=$(ls "/proc/$pid/fd" | wc -l)
# The record folder would grow without end: the origin keeps none of it.
rm -rf "$work/record"/* 

proxy=http://127.0.0.1:$proxy_port
origin=http://127.0.0.1:$origin_port
big=$(/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 4096)' | sha256sum)
client() {
  local end=$(($(date +%s) + seconds)) errors=0 rounds=0
  while [ "$(date +%s)" -lt "$end" ]; do
    wrong() { errors=$((errors + 1)); echo "$1" >>"$work/wrong"; }
    [ "$(curl -s -x "$proxy" "$origin/plain?$BASHPID.$rounds")" = "hello from the origin" ] || wrong miss
    [ "$(curl -s -x "$proxy" "$origin/plain")" = "hello from the origin" ] || wrong plain
    [ $((rounds % 4)) -ne 0 ] || rm -f "$cache/http/127.0.0.1%3a$origin_port/big"
    [ "$(curl -s -x "$proxy" "$origin/big" | sha256sum)" = "$big" ] || wrong big
    [ "$(curl -s -x "$proxy" "$origin/chunked")" = "first second third" ] || wrong chunked
    # grep reads all of each answer: with pipefail, one that stopped early would fail curl.
    curl -s -x "$proxy" -d 'a=1' "$origin/post" | grep '^3 ' >/dev/null || wrong post
    curl -sS -k -p -x "$proxy" "https://127.0.0.1:$tls_port/" 2>>"$work/connect.err" |
      grep s_server >/dev/null || wrong connect
    curl -s -x "$proxy" --limit-rate 100k --max-time 0.3 -o /dev/null "$origin/big" || true
    rounds=$((rounds + 1))
    find "$work/record" -type f -delete 2>/dev/null || true
  done
  echo "$rounds $errors"
}
for i in $(seq 8); do client >"$work/client$i" & done
wait $(jobs -p | tail -8) 2>/dev/null || true
sleep 2
total=0 bad=0
for i in $(seq 8); do
  read -r r e <"$work/client$i"
  total=$((total + r)); bad=$((bad + e))
done
now=$(ls "/proc/$pid/fd" | wc -l)
echo "rounds: $total, wrong answers: $bad, descriptors: $descriptors at the start, $now at the end"
[ -s "$work/connect.err" ] && sort "$work/connect.err" | uniq -c | head -5
[ "$bad" -eq 0 ] || fail "$bad wrong answers: $(sort "$work/wrong" | uniq -c | tr '\n' ' ')"
# The cache files left: each one whole (its body as long as its Content-Length says).
torn=$(/usr/bin/python3 - "$cache" <<'PY'
import os, re, sys
for folder, _, files in os.walk(sys.argv[1]):
    for name in files:
        path = os.path.join(folder, name)
        if name.startswith("."):
            continue
        data = open(path, "rb").read()
        head, _, body = data.partition(b"\r\n\r\n")
        m = re.search(rb"\r\nContent-Length: *(\d+)", head, re.I)
        if m and int(m.group(1)) != len(body):
            print(path, len(body), int(m.group(1)))
PY
)
[ -z "$torn" ] || fail "torn cache files: $torn"
echo "cache files: $(find "$cache" -type f ! -name '.*' | wc -l), none torn"
[ "$now" -le "$descriptors" ] || fail "descriptors grew from $descriptors to $now"
stop_program p
ok "no wrong answer, no descriptor left, no sanitizer report"
finish
