#!/bin/sh
# Stop-and-start cycles of the server under load, built with ThreadSanitizer (or AddressSanitizer
# with SANITIZER=address). The server test's own threads keep a bounded load on the port; wrk
# adds its keep-alive load from outside when it is installed. Prints the test's verdict and
# wrk's figures. Usage: bench/stop_start_stress.sh [cycles] [build folder]
set -eu
cycles=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
sanitizer=${SANITIZER:-thread}
build=${2:-$root/build-stress-$sanitizer}
port=${PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=$sanitizer -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizer" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitizer" >/dev/null
cmake --build "$build" --target server_tests -j"$(nproc)" >/dev/null

if command -v wrk >/dev/null 2>&1; then
  # wrk reconnects through every stop; it runs as long as the cycles take, at most 10 minutes.
  (sleep 1; exec wrk -t2 -c8 -d600s "http://127.0.0.1:$port/" >"$build/wrk.txt" 2>&1) &
  wrk_pid=$!
fi
status=0
VONDREL_STRESS_PORT=$port VONDREL_STRESS_CYCLES=$cycles TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$build/bin/server_tests" --gtest_filter='StopStartTest.*' || status=$?
if [ -n "${wrk_pid:-}" ]; then
  kill "$wrk_pid" 2>/dev/null || true
  wait "$wrk_pid" 2>/dev/null || true
  cat "$build/wrk.txt"
fi
echo "stop_start_stress: $cycles cycles, $sanitizer sanitizer, exit status $status"
exit $status
