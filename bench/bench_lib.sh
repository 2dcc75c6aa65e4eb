# Shared by the benchmarks that load this server and a peer with wrk (sourced, not run): the tools
# and the build they need, the CPU sets, a sandbox folder, a free port, the wait for a server's
# first answer, and one load against both servers as a row of the table.
#
# Before sourcing, set `bench` (the benchmark's name in its messages), `root` (this tree),
# `build`, `threads`, `connections`, `duration`, `peer` (the peer's name), `peer_program` (its
# path, or empty when it is not installed) and `packages` (what apt-get installs them from).
# Afterwards: `program` and `reg_tool` (built when missing), `server_cpus`, `wrk_cpus` (empty:
# wrk unpinned) and `workers` (the number of server CPUs; SERVER_CPUS and WRK_CPUS override the
# first two), `work` (removed at exit) and `pids` (the servers started, ended at exit).

missing=()
for tool in wrk curl taskset; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
[ -n "$peer_program" ] && [ -x "$peer_program" ] || missing+=("$peer")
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

# The CPUs this shell may use, one number per element ("0-2,5" is 0 1 2 5).
expand_cpus() {
  local part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
mapfile -t allowed < <(expand_cpus "$(taskset -pc $$ | sed 's/.*: *//')")
# CPU sets: two CPUs for the servers and two others for wrk where the host has them.
if [ ${#allowed[@]} -ge 4 ]; then
  server_cpus=${SERVER_CPUS:-${allowed[0]},${allowed[1]}}
  wrk_cpus=${WRK_CPUS:-${allowed[2]},${allowed[3]}}
else
  server_cpus=${SERVER_CPUS:-$(IFS=,; echo "${allowed[*]}")}
  wrk_cpus=${WRK_CPUS:-}
fi
workers=$(expand_cpus "$server_cpus" | wc -l)

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A port of 127.0.0.1 where nobody listens now, below the range the kernel hands to clients (so
# that no client socket holds it either).
free_port() {
  local p low
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  while :; do
    p=$((10000 + RANDOM % (low - 10000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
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
# run_wrk PORT PATH HEADER: wrk's requests per second, and a note of its non-2xx answers and
# socket errors ("rps|notes").
run_wrk() {
  local port=$1 path=$2 header=$3 out
  local pin=()
  [ -n "$wrk_cpus" ] && pin=(taskset -c "$wrk_cpus")
  local args=(-t"$threads" -c"$connections" -d"$duration")
  [ -n "$header" ] && args+=(-H "$header")
  out=$("${pin[@]}" wrk "${args[@]}" "http://127.0.0.1:$port$path" 2>&1) || true
  local rps notes
  rps=$(echo "$out" | awk '/^Requests\/sec:/ {printf "%.0f", $2}')
  notes=$(echo "$out" | awk '/Non-2xx or 3xx responses:/ {printf "non-2xx %s; ", $NF} /Socket errors:/ {sub(/^ *Socket errors: */, ""); printf "socket errors %s; ", $0}')
  echo "${rps:-0}|${notes%; }"
}

# compare_load NAME OURS_PORT PEER_PORT PATH HEADER [CHECK_ARGS...]: one row of the table, in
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
  IFS='|' read -r ours ours_notes <<<"$(run_wrk "$ours_port" "$path" "$header")"
  IFS='|' read -r theirs theirs_notes <<<"$(run_wrk "$peer_port" "$path" "$header")"
  [ -n "$ours_notes" ] && notes+=("ours: $ours_notes")
  [ -n "$theirs_notes" ] && notes+=("$peer: $theirs_notes")
  local ratio joined
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  joined=$(IFS=';'; echo "${notes[*]:-}")
  # shellcheck disable=SC2059
  printf "$row_format" "$name" "$ours" "$theirs" "$ratio" "${joined//;/; }"
}
