# Shared by the stress scripts that run a test program built with a sanitizer while wrk loads
# the test's port from outside (sourced, not run; POSIX sh).
#
# Before sourcing, set `root` (this tree). Afterwards `sanitizer` (SANITIZER, default thread),
# `build` (the second argument, default root/build-stress-SANITIZER) and `port` (PORT, or a free
# one) are set.
#   stress_build TARGET          configures the sanitized build and builds TARGET
#   stress_run PATH LOG PROGRAM [ARGS...]
#                                runs the program under the sanitizer's options with wrk on
#                                http://127.0.0.1:PORT/PATH for as long as it takes (at most 10
#                                minutes; when wrk is installed), prints wrk's figures from LOG
#                                and sets `status` to the program's exit status
sanitizer=${SANITIZER:-thread}
build=${2:-$root/build-stress-$sanitizer}
port=${PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')}

stress_build() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=$sanitizer -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizer" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitizer" >/dev/null
  cmake --build "$build" --target "$1" -j5 >/dev/null
}

stress_run() {
  url="http://127.0.0.1:$port/$1"
  log=$2
  shift 2
  wrk_pid=""
  if command -v wrk >/dev/null 2>&1; then
    (sleep 1; exec wrk -t2 -c8 -d600s "$url" >"$log" 2>&1) &
    wrk_pid=$!
  fi
  status=0
  # No thread leak reports (as scripts/test.sh --tsan): a connection thread is never joined by
  # its creator, like a Win32 thread, and the last ones are left to the process's exit.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0" "$@" || status=$?
  if [ -n "$wrk_pid" ]; then
    # An interrupted wrk prints its figures; a terminated one prints nothing.
    kill -INT "$wrk_pid" 2>/dev/null || true
    wait "$wrk_pid" 2>/dev/null || true
    cat "$log"
  fi
}
