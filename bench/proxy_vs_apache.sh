#!/usr/bin/env bash
# The forwarding proxy against Apache's mod_proxy (worker MPM, a thread per connection as ours),
# both pinned to the same CPUs, in front of one nginx origin, in one run: wrk sends absolute-form
# requests ("GET http://origin/...") with "Connection: close", since our proxy closes every client
# connection after its answer. Loads: 1 KiB and 1 MiB misses (nothing is cached). Prints requests
# per second and our ratio.
#
#   bench/proxy_vs_apache.sh [BUILD_DIR]   BUILD_DIR defaults to build
#   THREADS, CONNECTIONS, DURATION   wrk's -t, -c and -d (4, 32, 10s)
# Needs wrk, curl, nginx and apache2 (apt-get install wrk curl nginx-light apache2).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
threads=${THREADS:-4}
connections=${CONNECTIONS:-32}
duration=${DURATION:-10s}
bench=proxy_vs_apache
peer=apache2
peer_program=$(command -v apache2 || echo /usr/sbin/apache2)
packages="wrk curl nginx-light apache2"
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
  server { listen 127.0.0.1:$origin_port; root $work/origin; }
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
taskset -c "$server_cpus" "$peer_program" -f "$work/apache/httpd.conf" -DFOREGROUND &
pids+=($!)
await_http "$apache_port" / apache

load() { # load PROXY_PORT PATH: requests per second through that proxy
  local pin=()
  [ -n "$wrk_cpus" ] && pin=(taskset -c "$wrk_cpus")
  cat >"$work/absolute.lua" <<LUA
wrk.path = "http://127.0.0.1:$origin_port$2"
wrk.headers["Connection"] = "close"
LUA
  "${pin[@]}" wrk -t"$threads" -c"$connections" -d"$duration" -s "$work/absolute.lua" \
    "http://127.0.0.1:$1/" 2>&1 | awk '/^Requests\/sec:/ {printf "%.0f", $2} /Non-2xx/ {printf " (non-2xx %s)", $NF}'
}
check() { # check PROXY_PORT PATH SIZE
  local got
  got=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' -x "http://127.0.0.1:$1" \
    "http://127.0.0.1:$origin_port$2")
  [ "$got" = "200 $3" ] || echo "(answers $got)"
}

echo "server CPUs $server_cpus, wrk CPUs ${wrk_cpus:-unpinned}, $threads threads, $connections connections, $duration"
printf '%-22s %12s %12s %7s\n' load ours apache ratio
for row in "1 KiB miss|/1k|1024" "1 MiB miss|/1m|1048576"; do
  IFS='|' read -r name path size <<<"$row"
  notes="$(check "$proxy_port" "$path" "$size")$(check "$apache_port" "$path" "$size")"
  ours=$(load "$proxy_port" "$path")
  theirs=$(load "$apache_port" "$path")
  ratio=$(awk -v a="${ours%% *}" -v b="${theirs%% *}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-22s %12s %12s %7s %s\n' "$name" "$ours" "$theirs" "$ratio" "$notes"
done
