#!/usr/bin/env bash
# The forwarding proxy against Apache's mod_proxy (worker MPM, a thread per connection as ours)
# and squid, all pinned to the same CPUs, in front of one nginx origin, in one run: wrk sends
# absolute-form requests ("GET http://origin/...") with "Connection: close", since our proxy
# closes every client connection after its answer (or after the last of the requests written at
# once). Loads: 1 KiB and 1 MiB misses (a query, which neither cache keeps), 1 KiB misses three
# at a time on a connection (pipelined, the third asking to close), and 1 KiB cache hits (a document without validators, fresh for an hour in
# both caches; Apache keeps no cache and is left out of that row). Prints requests per second
# and our ratios.
#
#   bench/proxy_vs_apache.sh [BUILD_DIR]   BUILD_DIR defaults to build
#   THREADS, CONNECTIONS, DURATION   wrk's -t, -c and -d (4, 32, 10s)
# Needs wrk, curl, nginx, apache2 and squid (apt-get install wrk curl nginx-light apache2 squid).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
threads=${THREADS:-4}
connections=${CONNECTIONS:-32}
duration=${DURATION:-10s}
bench=proxy_vs_apache
peer_programs=("apache2=$(command -v apache2 || echo /usr/sbin/apache2)"
  "squid=$(command -v squid || echo /usr/sbin/squid)")
packages="wrk curl nginx-light apache2 squid"
. "$root/bench/bench_lib.sh"
modules=/usr/lib/apache2/modules

# The origin: nginx with the two documents, on CPUs of its own where there are enough.
origin_port=$(free_port)
mkdir -p "$work/origin"
head -c 1024 /dev/urandom >"$work/origin/1k"
head -c 1048576 /dev/urandom >"$work/origin/1m"
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  server {
    listen 127.0.0.1:$origin_port;
    root $work/origin;
    # A document without Last-Modified or ETag: a cache keeps it and asks nothing.
    location = /1k-hit { default_type text/plain; return 200 "$(head -c 1024 /dev/zero | tr '\0' x)"; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)
await_http "$origin_port" /1k nginx

# Ours: the proxy on its own port, logging each request as Apache does.
port=$(free_port)
proxy_port=$(free_port)
mkdir -p "$work/ours/run" "$work/ours/home"
key='HKLM\SOFTWARE\Vondrel\default'
reg() { "$reg_tool" --store "$work/hklm.reg" add "$key\\$1" "${@:2}" /f >/dev/null; }
reg ServerPort /ve /t REG_SZ /d "$port"
reg ServerPort /v ProxyServer /t REG_SZ /d On
reg ServerPort /v Proxy /t REG_SZ /d "$proxy_port"
reg 'Proxy\PassHttp' /ve /t REG_SZ /d On
reg LogPath /v Common /t REG_SZ /d "$work/ours/access.log"
reg LogPath /v Proxy /t REG_SZ /d "$work/ours/proxy.log"
reg LogPath /v Errors /t REG_SZ /d "$work/ours/errors.log"
mkdir -p "$work/ours/cache"
reg Cache /v Cache /t REG_SZ /d On
reg Cache /v CacheRoot /t REG_SZ /d "$work/ours/cache"
reg Cache /v CacheDefaultExpiry /t REG_DWORD /d 60
(cd "$work/ours/home" && exec env VONDREL_HKLM="$work/hklm.reg" VONDREL_RUN="$work/ours/run" \
  HOME="$work/ours/home" VONDREL_UI=headless taskset -c "$server_cpus" "$program" - \
  >"$work/ours/program.log" 2>&1) &
pids+=($!)
await_http "$port" / ours

# Apache's forward proxy.
apache_port=$(free_port)
mkdir -p "$work/apache"
cat >"$work/apache/httpd.conf" <<CONF
ServerRoot $work/apache
ServerName localhost
Listen 127.0.0.1:$apache_port
PidFile $work/apache/httpd.pid
ErrorLog $work/apache/error.log
LoadModule mpm_worker_module $modules/mod_mpm_worker.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authz_host_module $modules/mod_authz_host.so
LoadModule proxy_module $modules/mod_proxy.so
LoadModule proxy_http_module $modules/mod_proxy_http.so
ServerLimit 4
ThreadsPerChild 64
MaxRequestWorkers 256
LogFormat "%h %l %u %t \"%r\" %>s %b" common
CustomLog $work/apache/access.log common
ProxyRequests On
<Proxy "*">
  Require ip 127.0.0.1
</Proxy>
CONF
taskset -c "$server_cpus" "${peer_programs[0]#*=}" -f "$work/apache/httpd.conf" -DFOREGROUND &
pids+=($!)
await_http "$apache_port" / apache

# squid with a memory cache (one worker, as squid runs by default): documents without validators
# are fresh for an hour, the misses' query is never kept.
squid_port=$(free_port)
mkdir -p "$work/squid"
chmod 777 "$work/squid"  # squid started as root works as the user proxy
cat >"$work/squid/squid.conf" <<CONF
http_port 127.0.0.1:$squid_port
pid_filename $work/squid/squid.pid
access_log stdio:$work/squid/access.log
cache_log $work/squid/cache.log
cache_store_log none
coredump_dir $work/squid
acl local src 127.0.0.1
http_access allow local
http_access deny all
acl misses urlpath_regex \\?miss
cache deny misses
cache_mem 64 MB
maximum_object_size_in_memory 2 MB
refresh_pattern . 60 20% 4320
shutdown_lifetime 1 seconds
CONF
taskset -c "$server_cpus" squid -N -f "$work/squid/squid.conf" &
pids+=($!)
await_http "$squid_port" / squid

load() { proxy_load "$1" "http://127.0.0.1:$origin_port$2"; }   # load PROXY_PORT PATH
# pipelined PROXY_PORT PATH: requests per second when each connection writes three requests for
# the URL at once, the third with "Connection: close", and reads their answers before the next
# three on a new connection.
pipelined() {
  local pin=()
  [ -n "$wrk_cpus" ] && pin=(taskset -c "$wrk_cpus")
  cat >"$work/pipelined.lua" <<LUA
init = function(args)
  local url = "http://127.0.0.1:$origin_port$2"
  batch = wrk.format("GET", url) .. wrk.format("GET", url) ..
          wrk.format("GET", url, {["Connection"] = "close"})
end
request = function() return batch end
LUA
  "${pin[@]}" wrk -t"$threads" -c"$connections" -d"$duration" -s "$work/pipelined.lua" \
    "http://127.0.0.1:$1/" 2>&1 | awk '/^Requests\/sec:/ {printf "%.0f", $2} /Non-2xx/ {printf " (non-2xx %s)", $NF}'
}
check() { proxy_check "$1" "http://127.0.0.1:$origin_port$2" "$3"; } # check PROXY_PORT PATH SIZE

echo "server CPUs $server_cpus, wrk CPUs ${wrk_cpus:-unpinned}, $threads threads, $connections connections, $duration"
printf '%-16s %10s %10s %10s %8s %8s\n' load ours apache squid /apache /squid
for row in "1 KiB miss|/1k?miss|1024|yes|load" "1 MiB miss|/1m?miss|1048576|yes|load" \
  "1 KiB miss, 3 at once|/1k?miss|1024|yes|pipelined" "1 KiB cache hit|/1k-hit|1024|no|load"; do
  IFS='|' read -r name path size withApache how <<<"$row"
  notes="$(check "$proxy_port" "$path" "$size")$(check "$squid_port" "$path" "$size")"
  # The hit row starts with the document in both caches.
  ours=$("$how" "$proxy_port" "$path")
  apache=-
  if [ "$withApache" = yes ]; then
    notes="$notes$(check "$apache_port" "$path" "$size")"
    apache=$("$how" "$apache_port" "$path")
  fi
  squid=$("$how" "$squid_port" "$path")
  printf '%-16s %10s %10s %10s %8s %8s %s\n' "$name" "$ours" "$apache" "$squid" \
    "$(ratio "${ours%% *}" "${apache%% *}")" "$(ratio "${ours%% *}" "${squid%% *}")" "$notes"
done
# What the hit row was: the answers each cache gave from its store.
ours_hits=$(grep -c '/1k-hit HTTP/1.1" 200 \*' "$work/ours/proxy.log" || true)
ours_all=$(grep -c '/1k-hit HTTP' "$work/ours/proxy.log" || true)
squid_hits=$(grep '/1k-hit' "$work/squid/access.log" | grep -c '_HIT/' || true)
squid_all=$(grep -c '/1k-hit' "$work/squid/access.log" || true)
echo "hit row from the cache: ours $ours_hits of $ours_all, squid $squid_hits of $squid_all"
# The ceiling of every row of ours: the same server answering a 1 KiB document itself, closing.
cp "$work/origin/1k" "$work/ours/home/1k"
static=$(run_wrk "$port" /1k 'Connection: close' | cut -d'|' -f1)
echo "ours serving a 1 KiB document itself with Connection: close: $static req/s"
