# Shared by the end-to-end scripts that run the program as a server (sourced, not run): the
# skip and fail rules, a sandbox folder, ports, the registry store, and programs started in
# service mode and stopped at the end.
#
# Before sourcing, set `name` (the script's name in its summary lines) and `build`. Afterwards:
#   work                  the sandbox folder (removed at exit)
#   skip TEXT / fail TEXT the rules: under CI=true a missing tool fails, outside CI it skips (77)
#   ok TEXT               one check passed
#   free_port             a port of 127.0.0.1 that nobody listens on, below the clients' range
#   wait_for_port PORT    until a peer listens on 127.0.0.1:PORT
#   reg STORE PATH ARGS   vondrel-reg add under the profile's key of STORE
#   start_program ID STORE PORT [ENV...]   starts the program (its pid in pid_ID, folder run_ID)
#                         (PASS_HTTP=On in the environment switches the proxy on)
#   stop_program ID       SIGTERM and wait
#   finish                the summary line

program=${VONDREL_E2E_PROGRAM:-$build/bin/vondrel}
artifacts=${VONDREL_E2E_ARTIFACTS:-$build/e2e-artifacts}
passed=0
work=""
declare -A program_pids=()

skip() {
  [ "${CI:-}" = true ] && fail "$* (under CI=true this is no reason to skip)"
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  for log in "$work"/*/program.log "$work"/*/errors.log; do
    [ -f "$log" ] && sed "s|^|  ${log#"$work"/}: |" "$log" | tail -15
  done
  echo "$name: $passed passed, 1 failed"
  exit 1
}
ok() {
  echo "ok: $*"
  passed=$((passed + 1))
}
finish() { echo "$name: $passed passed, 0 failed"; }

[ -x "$program" ] || fail "no program at $program"
program=$(readlink -f "$program")
reg_tool=$(dirname "$program")/vondrel-reg
mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd)

work=$(mktemp -d)
cleanup() {
  for id in "${!program_pids[@]}"; do kill "${program_pids[$id]}" 2>/dev/null || true; done
  for id in "${!program_pids[@]}"; do wait "${program_pids[$id]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local low p
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  while :; do
    p=$((10000 + RANDOM % (low - 10000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

# wait_for_port PORT: until something listens on 127.0.0.1:PORT (10 s at most).
wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
}

reg() {
  local store=$1 path=$2
  shift 2
  "$reg_tool" --store "$store" add "HKLM\\SOFTWARE\\Vondrel\\default${path:+\\$path}" "$@" /f >/dev/null
}

# start_program ID STORE PORT [NAME=VALUE...]: the program in service mode in a folder of its
# own ($work/ID), with its logs there, answering on PORT once it has started.
start_program() {
  local id=$1 store=$2 port=$3
  shift 3
  local dir=$work/$id
  mkdir -p "$dir/run" "$dir/home"
  reg "$store" ServerPort /ve /t REG_SZ /d "$port"
  reg "$store" 'Proxy\PassHttp' /ve /t REG_SZ /d "${PASS_HTTP:-Off}"
  reg "$store" LogPath /v Common /t REG_SZ /d "$dir/access.log"
  reg "$store" LogPath /v Errors /t REG_SZ /d "$dir/errors.log"
  (cd "$dir/home" && exec env VONDREL_HKLM="$store" VONDREL_RUN="$dir/run" HOME="$dir/home" \
    VONDREL_UI=headless "$@" "$program" - >"$dir/program.log" 2>&1) &
  program_pids[$id]=$!
  for _ in $(seq 600); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && return 0
    kill -0 "${program_pids[$id]}" 2>/dev/null || fail "program $id ended at its start"
    sleep 0.1
  done
  fail "program $id does not answer on port $port"
}

stop_program() {
  local pid=${program_pids[$1]:-}
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "program_pids[$1]"
  ! grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/$1/program.log" ||
    fail "program $1's output holds a sanitizer report"
}
