#!/bin/sh
# Stop-and-start cycles of the server under load, built with ThreadSanitizer (or AddressSanitizer
# with SANITIZER=address). The server test's own threads keep a bounded load on the port; wrk
# adds its keep-alive load from outside when it is installed. Prints the test's verdict and
# wrk's figures. Usage: bench/stop_start_stress.sh [cycles] [build folder]
set -eu
cycles=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/stress_lib.sh
. "$root/bench/stress_lib.sh"

stress_build server_tests
# wrk reconnects through every stop.
export VONDREL_STRESS_PORT="$port" VONDREL_STRESS_CYCLES="$cycles"
stress_run "" "$build/wrk.txt" "$build/bin/server_tests" --gtest_filter='StopStartTest.*'
echo "stop_start_stress: $cycles cycles, $sanitizer sanitizer, exit status $status"
exit $status
