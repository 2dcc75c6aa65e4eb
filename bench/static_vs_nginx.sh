#!/usr/bin/env bash
# Static documents: the same wrk loads against this server and against nginx, both pinned to the
# same CPU set in one run, printed side by side as requests per second with their ratio.
#
#   bench/static_vs_nginx.sh [BUILD_DIR]        BUILD_DIR defaults to build (vondrel and
#                                               vondrel-reg are built there when missing)
#   SERVER_CPUS  CPUs of both servers (a taskset list; default the first 2 this shell may use, or
#                all of them when it may use fewer than 4)
#   WRK_CPUS     CPUs of wrk (default the 2 after those; unpinned when there are fewer than 4)
#   THREADS, CONNECTIONS, DURATION   wrk's -t, -c, -d (default 2, 50, 10s)
#
# Loads: 1 KiB and 1 MiB, each kept alive and with "Connection: close"; 100 KiB of text with
# "Accept-Encoding: gzip" (our answer: chunked gzip, compressed per request); the first 100 bytes
# of 1 KiB with "Range: bytes=0-99" (our 206 answers close the connection, so every range request
# of ours pays for a connect, while nginx keeps the connection).
# Both servers log no requests (our error log goes to the temp folder), nginx uses sendfile and
# compresses at level 6 (zlib's default, which our gzip writer uses). Before each load the answer
# of each server is checked with curl; a wrong status or a missing gzip encoding is shown in the
# last column, as are wrk's non-2xx answers and socket errors.
# Needs wrk, nginx and curl (apt-get install wrk nginx-light curl); it installs nothing itself.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
threads=${THREADS:-2}
connections=${CONNECTIONS:-50}
duration=${DURATION:-10s}

bench=static_vs_nginx
peer=nginx
peer_program=$(command -v nginx || echo /usr/sbin/nginx)
packages="wrk nginx-light curl util-linux"
. "$root/bench/bench_lib.sh"
nginx=$peer_program

# The documents: 1 KiB and 1 MiB of bytes that do not compress, 100 KiB of text that does.
www=$work/www
mkdir -p "$www"
head -c 768 /dev/urandom | base64 -w 64 >"$www/1k.txt"
head -c 1048576 /dev/urandom >"$www/1m.dat"
for i in $(seq 2000); do printf 'line %05d of the text that the gzip load compresses\n' "$i"; done >"$www/100k.txt"
truncate -s 1024 "$www/1k.txt"
truncate -s 102400 "$www/100k.txt"
chmod -R a+rX "$www"

# Our program, in a sandbox of its own: its store, runtime folder and home in the temp folder.
ours_port=$(free_port)
store=$work/hklm.reg
key='HKLM\SOFTWARE\Vondrel\default'
set_own() { "$reg_tool" --store "$store" add "$key\\$1" /ve /t REG_SZ /d "$2" /f >/dev/null; }
set_named() { "$reg_tool" --store "$store" add "$key${1:+\\$1}" /v "$2" /t "$3" /d "$4" /f >/dev/null; }
set_own ServerPort "$ours_port"
set_own DocumentRoot "$www"
set_own 'Proxy\PassHttp' Off
set_named ContentNegotiation GZipEncoding REG_SZ On
set_own Log Off
set_named LogPath Common REG_SZ "$work/access.log"
set_named LogPath Errors REG_SZ "$work/errors.log"
# More slots than wrk has connections, so that no load meets the busy answer.
set_named '' MAX_THREAD REG_DWORD $((connections + 64))
mkdir -p "$work/run" "$work/home"
(cd "$work/home" && exec env VONDREL_HKLM="$store" VONDREL_RUN="$work/run" HOME="$work/home" \
  VONDREL_UI=headless taskset -c "$server_cpus" "$program" - >"$work/ours.log" 2>&1) &
pids+=($!)

# nginx on the same root and CPUs, one worker per CPU.
nginx_port=$(free_port)
while [ "$nginx_port" = "$ours_port" ]; do nginx_port=$(free_port); done
nx=$work/nginx
mkdir -p "$nx/tmp"
cat >"$nx/nginx.conf" <<CONF
worker_processes $workers;
daemon off;
pid $nx/nginx.pid;
error_log $nx/error.log;
events { worker_connections 4096; }
http {
  types { text/plain txt; text/html html; application/octet-stream dat; }
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 65;
  keepalive_requests 100000000;
  gzip on;
  gzip_types text/plain;
  gzip_comp_level 6;
  client_body_temp_path $nx/tmp/body;
  proxy_temp_path $nx/tmp/proxy;
  fastcgi_temp_path $nx/tmp/fastcgi;
  uwsgi_temp_path $nx/tmp/uwsgi;
  scgi_temp_path $nx/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $www;
  }
}
CONF
taskset -c "$server_cpus" "$nginx" -e "$nx/error.log" -p "$nx" -c "$nx/nginx.conf" >"$nx/stdout.log" 2>&1 &
pids+=($!)

await_http "$ours_port" /1k.txt "our program; its output and error log: $(tail -3 "$work/ours.log" "$work/errors.log" 2>/dev/null)"
await_http "$nginx_port" /1k.txt "nginx; its log: $(tail -3 "$nx/error.log" 2>/dev/null)"

# load name | path | expected status | extra header ("" for none) | "gzip" when the answer must be
# gzip-encoded
loads=(
  "1 KiB keep-alive|/1k.txt|200||"
  "1 KiB Connection: close|/1k.txt|200|Connection: close|"
  "1 MiB keep-alive|/1m.dat|200||"
  "1 MiB Connection: close|/1m.dat|200|Connection: close|"
  "100 KiB Accept-Encoding: gzip|/100k.txt|200|Accept-Encoding: gzip|gzip"
  "1 KiB Range: bytes=0-99|/1k.txt|206|Range: bytes=0-99|"
)

# What is wrong with one answer of the load ("" when it is as expected).
check() {
  local port=$1 path=$2 status=$3 header=$4 encoding=$5 args=() got
  [ -n "$header" ] && args=(-H "$header")
  got=$(curl -s -o /dev/null -D - --max-time 10 "${args[@]}" "http://127.0.0.1:$port$path" | tr -d '\r')
  local code
  code=$(echo "$got" | sed -n '1s/^HTTP\/[0-9.]* \([0-9]*\).*/\1/p')
  if [ "$code" != "$status" ]; then
    echo "answers ${code:-nothing}"
  elif [ "$encoding" = gzip ] && ! echo "$got" | grep -qi '^content-encoding: *gzip'; then
    echo "not gzip-encoded"
  fi
}
printf 'static_vs_nginx: servers on CPUs %s (nginx with %s workers), wrk on CPUs %s, wrk -t%s -c%s -d%s\n' \
  "$server_cpus" "$workers" "${wrk_cpus:-any}" "$threads" "$connections" "$duration"
row_format='%-32s %12s %12s %7s  %s\n'
# shellcheck disable=SC2059
printf "$row_format" load "ours req/s" "nginx req/s" ratio notes
for load in "${loads[@]}"; do
  IFS='|' read -r name path status header encoding <<<"$load"
  compare_load "$name" "$ours_port" "$nginx_port" "$path" "$header" "$path" "$status" "$header" "$encoding"
done
echo "ratio = ours / nginx"
