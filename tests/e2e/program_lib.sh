# Shared by the end-to-end scripts that run the program as a server (sourced, not run): the rules,
# ports and the store of e2e_lib.sh, a sandbox, and programs started in service mode and stopped
# at the end.
#
# Before sourcing, set `name` (the script's name in its summary lines) and `build`. Afterwards, as
# well as what e2e_lib.sh gives (skip, fail, ok, finish, need, free_port, reg...):
#   program, reg_tool, artifacts   see find_program
#   work                  the sandbox folder (removed at exit)
#   start_program ID STORE PORT [ENV...]   starts the program (its pid in program_pids[ID], its
#                                          folder $work/ID)
#   stop_program ID       SIGTERM and wait; a failure when its output holds a sanitizer report
#   wait_for_port PORT    until a peer listens on 127.0.0.1:PORT (10 s at most)

# shellcheck source=tests/e2e/e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

declare -A program_pids=()
find_program
make_sandbox

wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
}

# start_program ID STORE PORT [NAME=VALUE...]: the program in service mode in a folder of its
# own ($work/ID), with its logs there, answering on PORT once it has started.
start_program() {
  local id=$1 store=$2 port=$3
  shift 3
  local dir=$work/$id
  mkdir -p "$dir/run" "$dir/home"
  seed_store "$store" "$port"
  reg "$store" LogPath /v Common /t REG_SZ /d "$dir/access.log"
  reg "$store" LogPath /v Errors /t REG_SZ /d "$dir/errors.log"
  (cd "$dir/home" && exec env VONDREL_HKLM="$store" VONDREL_RUN="$dir/run" HOME="$dir/home" \
    VONDREL_UI=headless "$@" "$program" - >"$dir/program.log" 2>&1) &
  program_pids[$id]=$!
  # Its first start writes the whole configuration into the store, which takes a while on a busy
  # machine.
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
