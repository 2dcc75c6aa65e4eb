# Shared by the benchmarks that load this server and its peers with wrk (sourced, not run): the
# tools and the build they need, the CPU sets, a sandbox folder, free ports, the wait for a
# server's first answer, a wrk load, and one load against this server and one peer as a row of
# the table.
#
# Before sourcing, set `bench` (the benchmark's name in its messages), `root` (this tree),
# `build`, `threads`, `connections`, `duration`, `packages` (what apt-get installs the tools from),
# and the peers: `peer` (the peer's name) and `peer_program` (its path, or empty when it is not
# installed), or, for more than one, `peer_programs` (NAME=PATH rows). `tools` may name commands
# needed beyond wrk, curl and taskset. Afterwards: `program` and `reg_tool` (built when missing),
# `server_cpus`, `wrk_cpus` (empty: wrk unpinned) and `workers` (the number of server CPUs; see
# split_cpus), `work` (removed at exit) and `pids` (the servers started, ended at exit).

missing=()
for tool in wrk curl taskset ${tools:-}; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
[ -n "${peer_programs+x}" ] || peer_programs=("$peer=$peer_program")
for row in "${peer_programs[@]}"; do
  [ -n "${row#*=}" ] && [ -x "${row#*=}" ] || missing+=("${row%%=*}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$bench: missing ${missing[*]}; install them with: apt-get install $packages" >&2
  exit 2
fi

if [ ! -x "$build/bin/vondrel" ] || [ ! -x "$build/bin/vondrel-reg" ]; then
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" --target vondrel vondrel-reg -j "$(nproc)" >/dev/null
fi
program=$(readlink -f "$build/bin/vondrel")
reg_tool=$(readlink -f "$build/bin/vondrel-reg")

# The CPUs this shell may use, one number per element ("0-2,5" is 0 1 2 5), and back.
expand_cpus() {
  local part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
join_cpus() { local IFS=,; echo "$*"; }
mapfile -t allowed < <(expand_cpus "$(taskset -pc $$ | sed 's/.*: *//')")
# split_cpus SERVERS WRK: where this shell may use 4 CPUs or more, SERVERS of them from the first
# for the servers and the WRK after those for wrk; with fewer, all of them for the servers and wrk
# unpinned. SERVER_CPUS and WRK_CPUS override the sets. Two and two unless the benchmark calls it
# again.
split_cpus() {
  if [ ${#allowed[@]} -ge 4 ]; then
    server_cpus=${SERVER_CPUS:-$(join_cpus "${allowed[@]:0:$1}")}
    wrk_cpus=${WRK_CPUS:-$(join_cpus "${allowed[@]:$1:$2}")}
  else
    server_cpus=${SERVER_CPUS:-$(join_cpus "${allowed[@]}")}
    wrk_cpus=${WRK_CPUS:-}
  fi
  workers=$(expand_cpus "$server_cpus" | wc -l)
}
split_cpus 2 2

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Our runtime folder (run_dir), where our program makes its temporary files, on a memory file
# system as XDG_RUNTIME_DIR is under a desktop session or systemd; under $work where /dev/shm
# cannot be written.
memory_run_dir() {
  run_dir=$work/run
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    run_dir=$(mktemp -d /dev/shm/vondrel-bench.XXXXXX)
    trap 'cleanup; rm -rf "$run_dir"' EXIT
  fi
}

# our_value STORE SUBKEY DATA: the default value (REG_SZ) of SUBKEY under our program's key in
# the registry store; our_named STORE SUBKEY NAME TYPE DATA: a named value there (SUBKEY "" for
# the key itself).
our_key='HKLM\SOFTWARE\Vondrel\default'
our_value() { "$reg_tool" --store "$1" add "$our_key\\$2" /ve /t REG_SZ /d "$3" /f >/dev/null; }
our_named() { "$reg_tool" --store "$1" add "$our_key${2:+\\$2}" /v "$3" /t "$4" /d "$5" /f >/dev/null; }
# our_basics STORE PORT DIR: what every benchmark sets for our program: the port, $www as the
# document root, no proxy, and an access log and an error log in DIR.
our_basics() {
  our_value "$1" ServerPort "$2"
  our_value "$1" DocumentRoot "$www"
  our_value "$1" 'Proxy\PassHttp' Off
  our_value "$1" Log On
  our_named "$1" LogPath Common REG_SZ "$3/access.log"
  our_named "$1" LogPath Errors REG_SZ "$3/errors.log"
}

# shellcheck source=tests/e2e/free_port.sh
. "$root/tests/e2e/free_port.sh"
# new_port: a free port that no earlier call gave, since a port handed to a server that is still
# starting looks free (the ports given are noted in $work/ports).
new_port() {
  local p
  while :; do
    p=$(free_port)
    grep -qx "$p" "$work/ports" 2>/dev/null || break
  done
  echo "$p" >>"$work/ports"
  echo "$p"
}
# await_http PORT PATH WHAT: waits until something answers HTTP for PATH on the port.
await_http() {
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1$2" && return 0
    sleep 0.1
  done
  echo "$bench: nothing answers on port $1 ($3)" >&2
  return 1
}
# apache_worker_conf FOLDER PORT CONNECTIONS MODULE...: the common part of an Apache worker
# configuration in FOLDER, listening on PORT with threads for CONNECTIONS (and some spare), all
# started at once and kept alive without a limit; each MODULE (alias, cgid...) is loaded beside
# the MPM, authz_core and mime. The caller appends what its load serves.
apache_worker_conf() {
  local ap=$1 port=$2 connections=$3 per_child=64 module
  shift 3
  local children=$(((connections + 64 + per_child - 1) / per_child))
  cat <<CONF
ServerRoot $ap
DefaultRuntimeDir $ap
PidFile $ap/apache2.pid
Mutex file:$ap default
LoadModule mpm_worker_module $apache_modules/mod_mpm_worker.so
LoadModule authz_core_module $apache_modules/mod_authz_core.so
LoadModule mime_module $apache_modules/mod_mime.so
CONF
  for module in "$@"; do echo "LoadModule ${module}_module $apache_modules/mod_$module.so"; done
  cat <<CONF
User www-data
Group www-data
ServerName 127.0.0.1
Listen 127.0.0.1:$port
ListenBacklog 4096
StartServers $children
ServerLimit $children
ThreadsPerChild $per_child
MaxRequestWorkers $((children * per_child))
MinSpareThreads $per_child
MaxSpareThreads $((children * per_child))
MaxConnectionsPerChild 0
KeepAlive On
KeepAliveTimeout 65
MaxKeepAliveRequests 0
CONF
}
# header_args HEADERS: curl's and wrk's -H arguments for the headers (';' between them), each
# ended by a NUL.
header_args() {
  local IFS=';' h
  for h in $1; do printf '%s\0%s\0' -H "$h"; done
}
# cpu_times CPUS: the clock ticks the CPUs of the taskset list ("" for all) spent busy and in all,
# then the machine's steal ticks and its ticks in all (from /proc/stat).
cpu_times() {
  awk -v list="$(expand_cpus "$1" | paste -sd' ')" '
    BEGIN { n = split(list, a, " "); for (i = 1; i <= n; i++) want["cpu" a[i]] = 1 }
    $1 == "cpu" { steal = $9; all = 0; for (i = 2; i <= 9; i++) all += $i; machine = all }
    $1 ~ /^cpu[0-9]/ && (n == 0 || $1 in want) {
      t = 0; for (i = 2; i <= 9; i++) t += $i; total += t; busy += t - $5 - $6 - $9 }
    END { print busy, total, steal, machine }' /proc/stat
}
# run_wrk PORT PATH HEADERS [CONNECTIONS [FILE]]: wrk's load for `duration` on CONNECTIONS
# connections (default `connections`) with `threads` threads (no more than the connections),
# pinned to `wrk_cpus`, with the headers (';' between them; "" for none), its output kept in FILE
# when one is named. Prints requests per second, p50, p99 and a note of its non-2xx answers and
# socket errors, '|' between them. The note also tells when wrk's own CPUs were nearly all busy
# (the rate is then the client's ceiling as much as the server's) and when the machine's host
# took a share of its CPUs (steal time): a row so marked says little about the server.
run_wrk() {
  local port=$1 path=$2 headers=$3 conns=${4:-$connections} file=${5:-} args=() pin=() out
  [ -n "$wrk_cpus" ] && pin=(taskset -c "$wrk_cpus")
  [ -n "$headers" ] && mapfile -d '' args < <(header_args "$headers")
  local wrk_threads=$threads
  [ "$conns" -lt "$wrk_threads" ] && wrk_threads=$conns
  local before after
  before=$(cpu_times "$wrk_cpus")
  out=$("${pin[@]}" wrk -t"$wrk_threads" -c"$conns" -d"$duration" --latency "${args[@]}" \
    "http://127.0.0.1:$port$path" 2>&1) || true
  after=$(cpu_times "$wrk_cpus")
  [ -z "$file" ] || printf '%s\n' "$out" >"$file"
  printf '%s\n' "$out" | awk -v before="$before" -v after="$after" -v pinned="$wrk_cpus" '
    /^Requests\/sec:/ {rps = sprintf("%.0f", $2)}
    /^ +50%/ {p50 = $2}
    /^ +99%/ {p99 = $2}
    /Non-2xx or 3xx responses:/ {notes = notes sprintf("non-2xx %s, ", $NF)}
    /Socket errors:/ {sub(/^ *Socket errors: */, ""); notes = notes "socket errors " $0 ", "}
    END {
      split(before, b, " "); split(after, a, " ")
      if (pinned != "" && a[2] > b[2] && (a[1] - b[1]) / (a[2] - b[2]) >= 0.9)
        notes = notes sprintf("wrk CPUs %.0f%% busy, ", 100 * (a[1] - b[1]) / (a[2] - b[2]))
      if (a[4] > b[4] && (a[3] - b[3]) / (a[4] - b[4]) >= 0.03)
        notes = notes sprintf("steal %.0f%%, ", 100 * (a[3] - b[3]) / (a[4] - b[4]))
      sub(/, $/, "", notes); printf "%s|%s|%s|%s\n", (rps == "" ? 0 : rps), p50, p99, notes }'
}
# proxy_load PROXY_PORT URL [LUA]: requests per second of wrk's load for `duration` through the
# proxy on the port, each request for the absolute URL on a connection it closes (LUA: more lines
# for wrk's script), with a note of its non-2xx answers.
proxy_load() {
  local pin=()
  [ -n "$wrk_cpus" ] && pin=(taskset -c "$wrk_cpus")
  printf 'wrk.path = "%s"\nwrk.headers["Connection"] = "close"\n%s\n' "$2" "${3:-}" >"$work/absolute.lua"
  "${pin[@]}" wrk -t"$threads" -c"$connections" -d"$duration" -s "$work/absolute.lua" \
    "http://127.0.0.1:$1/" 2>&1 | awk '/^Requests\/sec:/ {printf "%.0f", $2} /Non-2xx/ {printf " (non-2xx %s)", $NF}'
}
# proxy_check PROXY_PORT URL SIZE: nothing when the proxy on the port answers the URL with 200 and
# SIZE bytes, else what it answered.
proxy_check() {
  local got
  got=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' -x "http://127.0.0.1:$1" "$2")
  [ "$got" = "200 $3" ] || echo "(answers $got)"
}
# ratio A B: A / B to two places, "-" when B is 0.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# compare_load NAME OURS_PORT PEER_PORT PATH HEADERS [CHECK_ARGS...]: one row of the table, in
# `row_format` (name, ours, the peer's, ratio, notes). Before the load, `check PORT CHECK_ARGS...`
# (the benchmark's own) says what is wrong with each server's answer ("" when nothing is).
compare_load() {
  local name=$1 ours_port=$2 peer_port=$3 path=$4 header=$5 problem ours ours_notes theirs theirs_notes
  shift 5
  local notes=()
  problem=$(check "$ours_port" "$@")
  [ -n "$problem" ] && notes+=("ours $problem")
  problem=$(check "$peer_port" "$@")
  [ -n "$problem" ] && notes+=("$peer $problem")
  IFS='|' read -r ours _ _ ours_notes <<<"$(run_wrk "$ours_port" "$path" "$header")"
  IFS='|' read -r theirs _ _ theirs_notes <<<"$(run_wrk "$peer_port" "$path" "$header")"
  [ -n "$ours_notes" ] && notes+=("ours: $ours_notes")
  [ -n "$theirs_notes" ] && notes+=("$peer: $theirs_notes")
  local joined
  joined=$(IFS=';'; echo "${notes[*]:-}")
  # shellcheck disable=SC2059
  printf "$row_format" "$name" "$ours" "$theirs" "$(ratio "$ours" "$theirs")" "${joined//;/; }"
}
