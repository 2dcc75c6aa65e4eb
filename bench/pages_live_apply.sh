#!/bin/sh
# The File Types, Log and Cache (size limit only) stores applied while the server answers, built
# with ThreadSanitizer (or AddressSanitizer with SANITIZER=address): the test's client threads
# fetch a .gif whose type each apply swaps, while the access and referer logs change paths and the
# cache's numbers change in place, and check every answer is whole and of one type or the other;
# wrk adds its bounded keep-alive load on the same URL from outside when it is installed. Prints
# the test's verdict and wrk's figures (its "Non-2xx" line must be absent).
# Usage: bench/pages_live_apply.sh [applies] [build folder]
set -eu
applies=${1:-500}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/stress_lib.sh
. "$root/bench/stress_lib.sh"

stress_build options_server_tests
export VONDREL_STRESS_PORT="$port" VONDREL_STRESS_APPLIES="$applies"
stress_run f.gif "$build/wrk-pages.txt" "$build/bin/options_server_tests" \
  --gtest_filter='LivePagesTest.RequestsDuringApplies*'
echo "pages_live_apply: $applies applies, $sanitizer sanitizer, exit status $status"
exit $status
