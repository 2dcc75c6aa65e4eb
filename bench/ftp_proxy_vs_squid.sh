#!/usr/bin/env bash
# ftp:// through the proxy against squid's FTP gateway, both pinned to the same CPUs, in front of
# one vsftpd, in one run: wrk sends "GET ftp://127.0.0.1:PORT/..." with "Connection: close" (every
# request is a whole FTP session: login, EPSV, RETR). Loads: a 1 KiB and a 1 MiB file, nothing
# cached on either side. Prints requests per second and our ratio.
#
#   bench/ftp_proxy_vs_squid.sh [BUILD_DIR]   BUILD_DIR defaults to build
#   THREADS, CONNECTIONS, DURATION   wrk's -t, -c and -d (2, 8, 10s)
# Needs wrk, curl, vsftpd and squid (apt-get install wrk curl vsftpd squid), and root for vsftpd.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
threads=${THREADS:-2}
connections=${CONNECTIONS:-8}
duration=${DURATION:-10s}
bench=ftp_proxy_vs_squid
peer=squid
peer_program=$(command -v squid || echo /usr/sbin/squid)
packages="wrk curl vsftpd squid"
tools=vsftpd
. "$root/bench/bench_lib.sh"

# The FTP server, unpinned: both proxies share it.
chmod 755 "$work"
mkdir -p "$work/ftp/pub"
head -c 1024 /dev/urandom >"$work/ftp/pub/1k"
head -c 1048576 /dev/urandom >"$work/ftp/pub/1m"
chmod -R a+rX,go-w "$work/ftp"
ftp_port=$(free_port)
cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$ftp_port
background=NO
anonymous_enable=YES
anon_root=$work/ftp
no_anon_password=YES
local_enable=NO
write_enable=NO
seccomp_sandbox=NO
secure_chroot_dir=/var/run/vsftpd/empty
max_per_ip=0
max_clients=0
CONF
vsftpd "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$ftp_port") 2>/dev/null && break; sleep 0.1; done

# Ours.
port=$(free_port)
proxy_port=$(free_port)
mkdir -p "$work/ours/run" "$work/ours/home"
key='HKLM\SOFTWARE\Vondrel\default'
reg() { "$reg_tool" --store "$work/hklm.reg" add "$key\\$1" "${@:2}" /f >/dev/null; }
reg ServerPort /ve /t REG_SZ /d "$port"
reg ServerPort /v ProxyServer /t REG_SZ /d On
reg ServerPort /v Proxy /t REG_SZ /d "$proxy_port"
reg 'Proxy\PassHttp' /ve /t REG_SZ /d Off
reg 'Proxy\PassFtp' /ve /t REG_SZ /d On
reg LogPath /v Proxy /t REG_SZ /d "$work/ours/proxy.log"
reg LogPath /v Errors /t REG_SZ /d "$work/ours/errors.log"
(cd "$work/ours/home" && exec env VONDREL_HKLM="$work/hklm.reg" VONDREL_RUN="$work/ours/run" \
  HOME="$work/ours/home" VONDREL_UI=headless taskset -c "$server_cpus" "$program" - \
  >"$work/ours/program.log" 2>&1) &
pids+=($!)
await_http "$port" / ours

# squid, its cache off.
squid_port=$(free_port)
mkdir -p "$work/squid"
chmod 777 "$work/squid"
cat >"$work/squid.conf" <<CONF
http_port 127.0.0.1:$squid_port
http_access allow all
cache deny all
pid_filename $work/squid/squid.pid
access_log none
cache_log $work/squid/cache.log
cache_store_log none
coredump_dir $work/squid
visible_hostname bench.test
ftp_passive on
workers 1
shutdown_lifetime 1 seconds
CONF
taskset -c "$server_cpus" "$peer_program" -N -f "$work/squid.conf" >"$work/squid/out.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$squid_port") 2>/dev/null && break; sleep 0.1; done

# As curl sends it: the proxy takes the server from Host when there is one.
host_lua="wrk.headers[\"Host\"] = \"127.0.0.1:$ftp_port\""
load() { proxy_load "$1" "ftp://127.0.0.1:$ftp_port$2" "$host_lua"; } # load PROXY_PORT PATH
check() { proxy_check "$1" "ftp://127.0.0.1:$ftp_port$2" "$3"; }      # check PROXY_PORT PATH SIZE

echo "server CPUs $server_cpus, wrk CPUs ${wrk_cpus:-unpinned}, $threads threads, $connections connections, $duration"
printf '%-22s %12s %12s %7s\n' load ours squid ratio
for row in "1 KiB file|/pub/1k|1024" "1 MiB file|/pub/1m|1048576"; do
  IFS='|' read -r name path size <<<"$row"
  notes="$(check "$proxy_port" "$path" "$size")$(check "$squid_port" "$path" "$size")"
  ours=$(load "$proxy_port" "$path")
  theirs=$(load "$squid_port" "$path")
  printf '%-22s %12s %12s %7s %s\n' "$name" "$ours" "$theirs" "$(ratio "${ours%% *}" "${theirs%% *}")" "$notes"
done
