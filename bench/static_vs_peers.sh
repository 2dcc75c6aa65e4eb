#!/usr/bin/env bash
# Static documents: the same wrk loads against this server, nginx and Apache with the worker MPM
# (like us, a thread per connection), all three pinned to the same CPU set, each writing an
# access-log line per request, in rounds; prints requests per second with our ratios to each.
# Then a concurrency sweep (1 KiB kept alive at 8 to 1024 connections, with p50 and p99), the
# rate of closing clients beyond the connection slots (a second copy of our program with the
# default MAX_THREAD of 50, at 48, 64 and 256 clients that close each connection), the system
# calls per kept-alive 1 KiB request of ours and nginx (strace -c), the memory each server spends
# per idle kept-alive connection from a fresh start and again after the loads, and a profile of
# our server under two of the loads, kept with every wrk output in the run's folder.
#
#   bench/static_vs_peers.sh [BUILD_DIR]   BUILD_DIR defaults to build (vondrel and vondrel-reg
#                                          are built there when missing)
#   SERVER_CPUS  CPUs of the servers (a taskset list; default three quarters of the CPUs this
#                shell may use, from the first), WRK_CPUS the CPUs of wrk (default the rest)
#   THREADS, CONNECTIONS, DURATION, ROUNDS   wrk's -t, -c, -d, and the rounds (4, 64, 10s, 2)
#   SWEEP        connection counts of the sweep (default "8 64 256 1024"); IDLE the idle
#                connections of the memory figure (default 500)
#   BENCH_OUT    where the run's folder goes (default bench/out; the folder is named
#                static-<date>-<time>)
#
# Loads: 1 KiB and 1 MiB, each kept alive and with "Connection: close"; 100 KiB of text with
# "Accept-Encoding: gzip" (compressed per request by every server, at zlib's level 6); the first
# 100 bytes of 1 KiB with "Range: bytes=0-99" and "Connection: close" for every server (our 206
# answers end the connection). nginx runs one worker per server CPU with sendfile and a reuseport
# listener (each worker accepts on a socket of its own), Apache the worker MPM with sendfile; both log in the common format without a buffer, as we do. Before each
# load every answer is checked with curl; a wrong status or a missing gzip encoding is noted, as
# are wrk's non-2xx answers and socket errors, and a run in which wrk's CPUs were nearly all busy
# (the client's ceiling) or the host took CPU time from the machine (steal).
# Needs wrk, curl, nginx, apache2, python3 and strace (apt-get install wrk curl nginx-light apache2
# strace); linux-perf for the profile (skipped without it). It installs nothing itself.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
threads=${THREADS:-4}
connections=${CONNECTIONS:-64}
duration=${DURATION:-10s}
rounds=${ROUNDS:-2}
sweep=${SWEEP:-8 64 256 1024}
idle=${IDLE:-500}

bench=static_vs_peers
nginx=$(command -v nginx || echo /usr/sbin/nginx)
apache=$(command -v apache2 || echo /usr/sbin/apache2)
apache_modules=/usr/lib/apache2/modules
[ -f "$apache_modules/mod_mpm_worker.so" ] || apache=""
peer_programs=("nginx=$nginx" "apache2=$apache")
tools="python3 strace"
packages="wrk curl nginx-light apache2 python3 strace"
# shellcheck source=bench/bench_lib.sh
. "$root/bench/bench_lib.sh"
perf=$(command -v perf || true)

# 1024 connections need more descriptors than the usual 1024 (wrk, and every server).
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

# Three quarters of the CPUs for the servers, the rest for wrk.
split=$((${#allowed[@]} * 3 / 4))
split_cpus "$split" $((${#allowed[@]} - split))
max_connections=$(echo $sweep $connections $idle | tr ' ' '\n' | sort -n | tail -1)

out=${BENCH_OUT:-$root/bench/out}/static-$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"

# The documents: 1 KiB and 1 MiB of bytes that do not compress, 100 KiB of text that does.
www=$work/www
mkdir -p "$www"
head -c 768 /dev/urandom | base64 -w 64 >"$www/1k.txt"
head -c 1048576 /dev/urandom >"$www/1m.dat"
for i in $(seq 2000); do printf 'line %05d of the text that the gzip load compresses\n' "$i"; done >"$www/100k.txt"
truncate -s 1024 "$www/1k.txt"
truncate -s 102400 "$www/100k.txt"
chmod -R a+rX "$www"

# Its runtime folder, where the gzip copies are made, on a memory file system (the peers
# compress in memory): the folder of the temp files is then no disk's.
memory_run_dir

# Our program, in a sandbox of its own (ID: its store, logs and home in the temp folder, its
# runtime folder in run_dir), with MAX_THREAD slots; its process id goes to started_pid.
start_ours() {
  local id=$1 port=$2 slots=$3 dir=$work/$1 store=$work/$1/hklm.reg
  mkdir -p "$dir/home" "$run_dir/$id"
  our_basics "$store" "$port" "$dir"
  our_named "$store" ContentNegotiation GZipEncoding REG_SZ On
  our_named "$store" '' MAX_THREAD REG_DWORD "$slots"
  (cd "$dir/home" && exec env -u VONDREL_RUN VONDREL_HKLM="$store" XDG_RUNTIME_DIR="$run_dir/$id" HOME="$dir/home" \
    VONDREL_UI=headless taskset -c "$server_cpus" "$program" - >"$out/$id.log" 2>&1) &
  started_pid=$!  # the program itself: the subshell, env and taskset each exec the next
  pids+=($started_pid)
}
# More slots than any load has connections, so that none meets the busy answer.
ours_port=$(new_port)
start_ours ours "$ours_port" $((max_connections + 64))
ours_pid=$started_pid
# The default 50 slots, for the closing clients beyond them.
slots_port=$(new_port)
start_ours slots "$slots_port" 50
slots_pid=$started_pid

# nginx on the same root and CPUs, one worker per CPU.
nginx_port=$(new_port)
nx=$work/nginx
mkdir -p "$nx/tmp"
cat >"$nx/nginx.conf" <<CONF
worker_processes $workers;
worker_rlimit_nofile 65536;
daemon off;
pid $nx/nginx.pid;
error_log $nx/error.log;
events { worker_connections 8192; }
http {
  types { text/plain txt; text/html html; application/octet-stream dat; }
  default_type application/octet-stream;
  log_format common '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status \$body_bytes_sent';
  access_log $nx/access.log common;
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
    listen 127.0.0.1:$nginx_port backlog=4096 reuseport;
    root $www;
  }
}
CONF
taskset -c "$server_cpus" "$nginx" -e "$nx/error.log" -p "$nx" -c "$nx/nginx.conf" >"$out/nginx.log" 2>&1 &
pids+=($!)

# Apache with the worker MPM: enough threads for the sweep's largest count, all started at once.
apache_port=$(new_port)
ap=$work/apache
mkdir -p "$ap"
{
  apache_worker_conf "$ap" "$apache_port" "$max_connections" filter deflate
  cat <<CONF
EnableSendfile On
TypesConfig /etc/mime.types
DocumentRoot $www
<Directory />
  Require all granted
</Directory>
ErrorLog $ap/error.log
LogFormat "%h %l %u %t \"%r\" %>s %b" common
CustomLog $ap/access.log common
AddOutputFilterByType DEFLATE text/plain
DeflateCompressionLevel 6
CONF
} >"$ap/apache2.conf"
taskset -c "$server_cpus" "$apache" -f "$ap/apache2.conf" -DFOREGROUND >"$out/apache.log" 2>&1 &
pids+=($!)

await_http "$ours_port" /1k.txt "our program; its output and error log: $(tail -3 "$out/ours.log" "$work/ours/errors.log" 2>/dev/null)"
await_http "$slots_port" /1k.txt "our program with 50 slots; its output and error log: $(tail -3 "$out/slots.log" "$work/slots/errors.log" 2>/dev/null)"
await_http "$nginx_port" /1k.txt "nginx; its log: $(tail -3 "$nx/error.log" 2>/dev/null)"
await_http "$apache_port" /1k.txt "apache; its log: $(tail -3 "$ap/error.log" "$out/apache.log" 2>/dev/null)"
servers=(ours nginx apache)
declare -A port=([ours]=$ours_port [nginx]=$nginx_port [apache]=$apache_port)

# The processes of a server, for its memory: ours alone; nginx's and Apache's master and children.
server_pids() {
  case $1 in
    ours) echo "$ours_pid" ;;
    nginx) local m; m=$(cat "$nx/nginx.pid"); echo "$m"; pgrep -P "$m" ;;
    apache) local m; m=$(cat "$ap/apache2.pid"); echo "$m"; pgrep -P "$m" ;;
  esac
}
# Proportional set size of a server's processes, in KiB.
server_pss() {
  local total=0 pid pss
  for pid in $(server_pids "$1"); do
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}

# load name | path | expected status | extra headers, ';' between them | "gzip" when the answer
# must be gzip-encoded
loads=(
  "1 KiB keep-alive|/1k.txt|200||"
  "1 KiB Connection: close|/1k.txt|200|Connection: close|"
  "1 MiB keep-alive|/1m.dat|200||"
  "1 MiB Connection: close|/1m.dat|200|Connection: close|"
  "100 KiB Accept-Encoding: gzip|/100k.txt|200|Accept-Encoding: gzip|gzip"
  "1 KiB Range, Connection: close|/1k.txt|206|Range: bytes=0-99;Connection: close|"
)

# What is wrong with one answer of the load ("" when it is as expected).
check() {
  local server=$1 path=$2 status=$3 headers=$4 encoding=$5 got code args=()
  [ -n "$headers" ] && mapfile -d '' args < <(header_args "$headers")
  got=$(curl -s -o /dev/null -D - --max-time 10 "${args[@]}" "http://127.0.0.1:${port[$server]}$path" | tr -d '\r')
  code=$(echo "$got" | sed -n '1s/^HTTP\/[0-9.]* \([0-9]*\).*/\1/p')
  if [ "$code" != "$status" ]; then
    echo "$server answers ${code:-nothing}"
  elif [ "$encoding" = gzip ] && ! echo "$got" | grep -qi '^content-encoding: *gzip'; then
    echo "$server: not gzip-encoded"
  fi
}
slug() { echo "$1" | tr -c 'A-Za-z0-9\n' '-' | tr -s '-'; }

children=$(awk '$1 == "ServerLimit" { print $2 }' "$ap/apache2.conf")
per_child=$(awk '$1 == "ThreadsPerChild" { print $2 }' "$ap/apache2.conf")
{
  echo "static_vs_peers: servers on CPUs $server_cpus (nginx with $workers workers, Apache worker MPM with $children x $per_child threads), wrk on CPUs ${wrk_cpus:-any}, wrk -t$threads -c$connections -d$duration, $rounds rounds"
  echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
} | tee "$out/summary.txt"

# Memory per idle kept-alive connection: each server's proportional set size before and after
# $idle connections that made one request each and stay open; WHEN says whether the servers are
# fresh or have carried the loads.
idle_memory() {
  local when=$1 server before after ready holder_in
  printf '\nmemory per idle kept-alive connection, %s (%s connections, proportional set size)\n' "$when" "$idle" | tee -a "$out/summary.txt"
  for server in "${servers[@]}"; do
    before=$(server_pss "$server")
    coproc holder { exec python3 "$root/bench/idle_connections.py" "${port[$server]}" "$idle" /1k.txt; }
    holder_in=${holder[1]}
    if read -r -t 60 ready <&"${holder[0]}" && [ "$ready" = ready ]; then
      # Past one keep-alive tick, after which an idle connection of ours hands its pages back.
      sleep 2
      after=$(server_pss "$server")
      awk -v s="$server" -v b="$before" -v a="$after" -v n="$idle" \
        'BEGIN { printf "%-8s %8.1f KiB per connection (%d KiB before, %d KiB with them)\n", s, (a - b) / n, b, a }' | tee -a "$out/summary.txt"
    else
      echo "$server: the idle connections could not be made" | tee -a "$out/summary.txt"
    fi
    exec {holder_in}>&-
    wait "$holder_PID" 2>/dev/null || true
    sleep 1
  done
}

# System calls per request: strace -c on every process of the server while wrk makes kept-alive
# 1 KiB requests on a few connections (slowed by the tracing; only the count matters).
syscalls_per_request() {
  local server=$1 trace=$out/strace-$1.txt args=() pid requests calls
  for pid in $(server_pids "$server"); do args+=(-p "$pid"); done
  strace -c -f -q -o "$trace" "${args[@]}" &
  local strace_pid=$!
  sleep 1
  requests=$(wrk -t1 -c4 -d3s "http://127.0.0.1:${port[$server]}/1k.txt" 2>&1 | awk '/requests in/ {print $1}')
  sleep 0.5
  kill -INT "$strace_pid" 2>/dev/null || true
  wait "$strace_pid" 2>/dev/null || true
  # The total line: % time, seconds, usecs/call, calls, then errors only when there were some.
  calls=$(awk '$NF == "total" {print $4}' "$trace" 2>/dev/null)
  awk -v s="$server" -v c="${calls:-0}" -v r="${requests:-0}" \
    'BEGIN { if (r > 0) printf "%-8s %6.1f calls per request (%d calls, %d requests)\n", s, c / r, c, r; else printf "%-8s no requests\n", s }' | tee -a "$out/summary.txt"
}

printf '\nsystem calls per kept-alive 1 KiB request (strace -c, wrk -c4)\n' | tee -a "$out/summary.txt"
for server in ours nginx; do syscalls_per_request "$server"; done
idle_memory fresh

declare -A rps
for round in $(seq "$rounds"); do
  printf '\nround %s\n%-32s %10s %10s %10s %8s %8s  %s\n' "$round" load ours nginx apache "/nginx" "/apache" notes | tee -a "$out/summary.txt"
  for load in "${loads[@]}"; do
    IFS='|' read -r name path status headers encoding <<<"$load"
    notes=()
    for server in "${servers[@]}"; do
      problem=$(check "$server" "$path" "$status" "$headers" "$encoding")
      [ -n "$problem" ] && notes+=("$problem")
      IFS='|' read -r got _ _ note <<<"$(run_wrk "${port[$server]}" "$path" "$headers" "$connections" "$out/wrk-$round-$(slug "$name")-$server.txt")"
      rps[$round,$name,$server]=$got
      [ -n "$note" ] && notes+=("$server: $note")
    done
    joined=$(IFS=';'; echo "${notes[*]:-}")
    printf '%-32s %10s %10s %10s %8s %8s  %s\n' "$name" "${rps[$round,$name,ours]}" "${rps[$round,$name,nginx]}" \
      "${rps[$round,$name,apache]}" "$(ratio "${rps[$round,$name,ours]}" "${rps[$round,$name,nginx]}")" \
      "$(ratio "${rps[$round,$name,ours]}" "${rps[$round,$name,apache]}")" "${joined//;/; }" | tee -a "$out/summary.txt"
  done
done

# Our ratios over the rounds, lowest and highest.
printf '\nratios over %s rounds (ours / peer, lowest-highest)\n%-32s %14s %14s\n' "$rounds" load "/nginx" "/apache" | tee -a "$out/summary.txt"
for load in "${loads[@]}"; do
  IFS='|' read -r name _ <<<"$load"
  line=$(printf '%-32s' "$name")
  for peer in nginx apache; do
    values=()
    for round in $(seq "$rounds"); do values+=("$(ratio "${rps[$round,$name,ours]}" "${rps[$round,$name,$peer]}")"); done
    range=$(printf '%s\n' "${values[@]}" | grep -v '^-$' | sort -g | sed -n '1p;$p' | paste -sd- -)
    line+=$(printf ' %14s' "${range:--}")
  done
  echo "$line" | tee -a "$out/summary.txt"
done

# The concurrency sweep: 1 KiB kept alive.
printf '\nconcurrency sweep, 1 KiB keep-alive (req/s, p50, p99)\n%-12s %30s %30s %30s\n' connections ours nginx apache | tee -a "$out/summary.txt"
declare -A swept
for conns in $sweep; do
  line=$(printf '%-12s' "$conns")
  for server in "${servers[@]}"; do
    IFS='|' read -r got p50 p99 note <<<"$(run_wrk "${port[$server]}" /1k.txt "" "$conns" "$out/wrk-sweep-$conns-$server.txt")"
    swept[$conns,$server]=$got
    line+=$(printf ' %30s' "$got ${p50:--} ${p99:--}${note:+ ($note)}")
  done
  echo "$line" | tee -a "$out/summary.txt"
done
largest=$(echo $sweep | tr ' ' '\n' | sort -n | tail -1)
if [ -n "${swept[64,ours]:-}" ] && [ "$largest" != 64 ]; then
  for server in "${servers[@]}"; do
    echo "$server at $largest connections: $(ratio "${swept[$largest,$server]}" "${swept[64,$server]}") of its rate at 64" | tee -a "$out/summary.txt"
  done
fi

# Closing clients beyond the slots: 1 KiB with "Connection: close" on our copy with 50 slots.
printf '\nclosing clients at MAX_THREAD 50, 1 KiB Connection: close (req/s, ratio to 48 clients)\n' | tee -a "$out/summary.txt"
declare -A closing
for conns in 48 64 256; do
  IFS='|' read -r got _ p99 note <<<"$(run_wrk "$slots_port" /1k.txt "Connection: close" "$conns" "$out/wrk-slots-$conns.txt")"
  closing[$conns]=$got
  printf '%-12s %10s %8s  p99 %s%s\n' "$conns" "$got" "$(ratio "$got" "${closing[48]}")" "${p99:--}" "${note:+ ($note)}" | tee -a "$out/summary.txt"
done
echo "waiting lines of the 50-slot copy: $(grep -c 'no more client socket available, waiting' "$work/slots/errors.log" 2>/dev/null || echo 0)" | tee -a "$out/summary.txt"

idle_memory warm

# Profiles of our server under the 1 KiB loads, kept and not measured.
if [ -n "$perf" ]; then
  for load in "1 KiB keep-alive|" "1 KiB Connection: close|Connection: close"; do
    IFS='|' read -r name headers <<<"$load"
    data="$out/perf-$(slug "$name").data"
    "$perf" record -F 499 -g -p "$ours_pid" -o "$data" -- sleep "${duration%s}" >/dev/null 2>&1 &
    perf_pid=$!
    run_wrk "$ours_port" /1k.txt "$headers" "$connections" "$out/wrk-profile-$(slug "$name").txt" >/dev/null
    wait "$perf_pid" 2>/dev/null || true
    "$perf" report -i "$data" --no-children --sort sym --stdio -g none 2>/dev/null >"${data%.data}.txt" || true
    "$perf" report -i "$data" --no-children --sort dso --stdio -g none 2>/dev/null >"${data%.data}-dso.txt" || true
  done
else
  echo "no profile: perf is missing (apt-get install linux-perf)" | tee -a "$out/summary.txt"
fi
cp "$work/ours/errors.log" "$out/ours-errors.log" 2>/dev/null || true
echo "ratio = ours / peer; the run's folder: $out" | tee -a "$out/summary.txt"
