#!/usr/bin/env bash
# Slow clients against the program with its 50 connection slots: slowhttptest (Debian's) holds
# 200 slowloris connections that drip their header blocks, while curl still fetches a page
# within ten seconds, several times over; the error log names the clients let go for it.
#
#   tests/e2e/slow_clients_test.sh [BUILD_DIR]
#
# Exits 77 (ctest's skip) when curl or slowhttptest is missing; under CI=true that fails instead.
set -euo pipefail

name="slow clients"
build=${1:-build}
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
need "apt-get install curl slowhttptest" curl slowhttptest

store=$work/hklm.reg
port=$(free_port)
mkdir -p "$work/www"
echo "the page" >"$work/www/index.html"
reg "$store" DocumentRoot /ve /t REG_SZ /d "$work/www"
reg "$store" "" /v MAX_THREAD /t REG_DWORD /d 50
start_program slow "$store" "$port"

# 200 connections at 100 a second, each adding a header line every 5 seconds, for 40 seconds.
(cd "$work" && exec timeout 60 slowhttptest -H -c 200 -r 100 -i 5 -x 10 -l 40 -p 3 \
  -u "http://127.0.0.1:$port/index.html" >"$work/slowhttptest.log" 2>&1) &
attacker=$!
# Ended with the sandbox, whatever way the test ends.
pids+=("$attacker")
# Once the slots are full of dripping clients.
sleep 6
established=$(ss -Htn state established "( sport = :$port )" | wc -l)
[ "$established" -ge 50 ] || fail "only $established connections held the server"
for round in 1 2 3; do
  page=$(curl -s -m 10 "http://127.0.0.1:$port/index.html") || fail "round $round: no page within 10 s"
  [ "$page" = "the page" ] || fail "round $round: the page read '$page'"
  sleep 3
done
ok "curl fetched the page three times among 200 slowloris connections ($established held)"
grep -q "Warning: no more client socket available, letting 127.0.0.1 go (its request header is late)" \
  "$work/slow/errors.log" || fail "no client was let go: $(tail -5 "$work/slow/errors.log")"
ok "the error log names the clients let go"
kill "$attacker" 2>/dev/null || true
wait "$attacker" 2>/dev/null || true
stop_program slow
finish
