#!/usr/bin/env bash
# The SOCKS 5 server against Dante (danted), both pinned to the same CPUs, in front of one origin
# (socks_load.py's, answering from memory, on CPUs of its own where there are enough), in one run: the throughput of a 100 MiB download through each (curl, best of three)
# and SOCKS 5 connections per second (socks_load.py: CONNECT, one small GET, close). Prints both
# and our ratio.
#
#   bench/socks_vs_dante.sh [BUILD_DIR]   BUILD_DIR defaults to build
#   DURATION, WORKERS, CONCURRENCY   the connection load's seconds, client processes and
#                                    connections per process (10, 4, 16)
# Needs wrk (for bench_lib.sh's checks), curl, python3 and dante-server (apt-get install wrk curl
# python3 dante-server).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
threads=1 connections=1
duration=${DURATION:-10}
workers_load=${WORKERS:-4}
concurrency=${CONCURRENCY:-16}
bench=socks_vs_dante
peer=danted
peer_program=$(command -v danted || echo /usr/sbin/danted)
packages="wrk curl python3 dante-server"
tools="/usr/bin/python3"
. "$root/bench/bench_lib.sh"
client_cpus=${wrk_cpus:-$server_cpus}

key='HKLM\SOFTWARE\Vondrel\default'
# start_ours NAME CPUS [REG ARGS...]: a copy of the program in $work/NAME on the CPUs.
start_ours() {
  local name=$1 cpus=$2 http_port
  http_port=$(new_port)
  mkdir -p "$work/$name/run" "$work/$name/home"
  eval "${name}_port=$http_port"
  local store=$work/$name.reg
  r() { "$reg_tool" --store "$store" add "$key\\$1" "${@:2}" /f >/dev/null; }
  r ServerPort /ve /t REG_SZ /d "$http_port"
  r 'Proxy\PassHttp' /ve /t REG_SZ /d Off
  r Log /ve /t REG_SZ /d Off
  r LogPath /v Errors /t REG_SZ /d "$work/$name/errors.log"
  shift 2
  while [ $# -gt 0 ]; do r "$1" /v "$2" /t REG_SZ /d "$3"; shift 3; done
  (cd "$work/$name/home" && exec env VONDREL_HKLM="$store" VONDREL_RUN="$work/$name/run" \
    HOME="$work/$name/home" VONDREL_UI=headless taskset -c "$cpus" "$program" - \
    >"$work/$name/program.log" 2>&1) &
  pids+=($!)
  await_http "$http_port" / "$name"
}

# The origin: socks_load.py's own, which answers from memory.
origin_port=$(new_port)
taskset -c "$client_cpus" /usr/bin/python3 "$root/bench/socks_load.py" origin "$origin_port" &
pids+=($!)
await_http "$origin_port" /small origin
# Ours: the SOCKS server alone, its log off as Dante's is quiet.
socks_port=$(new_port)
start_ours ours "$server_cpus" Socks Server On Socks Port "$socks_port" Socks Log Off \
  'Socks\Users' '*' '*' 'Socks\Hosts' '*' 127.0.0.1

# Dante, without authentication, for loopback clients.
dante_port=$(new_port)
cat >"$work/danted.conf" <<CONF
logoutput: $work/danted.log
internal: 127.0.0.1 port = $dante_port
external: 127.0.0.1
socksmethod: none
clientmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }
CONF
taskset -c "$server_cpus" "$peer_program" -f "$work/danted.conf" >"$work/danted.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$dante_port") 2>/dev/null && break; sleep 0.1; done

url=http://127.0.0.1:$origin_port
# throughput PORT: the best of three 100 MiB downloads, MiB/s.
throughput() {
  local best=0 speed
  for _ in 1 2 3; do
    speed=$(taskset -c "$client_cpus" curl -s --socks5 "127.0.0.1:$1" -o /dev/null -w '%{speed_download}' "$url/100m")
    best=$(awk -v a="$best" -v b="$speed" 'BEGIN { print (b > a) ? b : a }')
  done
  awk -v b="$best" 'BEGIN { printf "%.0f", b / 1048576 }'
}
# connections PORT: SOCKS 5 connections per second and the failures.
connections() {
  taskset -c "$client_cpus" /usr/bin/python3 "$root/bench/socks_load.py" "$1" "$origin_port" /small \
    "$duration" "$workers_load" "$concurrency"
}

# Every path works before it is measured.
for p in "$socks_port" "$dante_port"; do
  [ "$(curl -s --max-time 5 --socks5 "127.0.0.1:$p" "$url/small")" = small ] ||
    { echo "$bench: nothing relays on port $p" >&2; exit 1; }
done
ours_mib=$(throughput "$socks_port")
dante_mib=$(throughput "$dante_port")
read -r ours_cps ours_failed < <(connections "$socks_port")
read -r dante_cps dante_failed < <(connections "$dante_port")
echo "server CPUs $server_cpus, clients and origin on ${client_cpus}"
printf '%-34s %10s %10s %8s\n' load ours danted ratio
printf '%-34s %10s %10s %8s\n' "100 MiB download (MiB/s)" "$ours_mib" "$dante_mib" "$(ratio "$ours_mib" "$dante_mib")"
printf '%-34s %10s %10s %8s\n' "connections/s (CONNECT + GET)" "$ours_cps" "$dante_cps" "$(ratio "$ours_cps" "$dante_cps")"
echo "failed connections: ours $ours_failed, danted $dante_failed"
