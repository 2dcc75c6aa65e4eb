#!/bin/sh
# Aliases replaced while the server answers, built with ThreadSanitizer (or AddressSanitizer with
# SANITIZER=address): the tests' client threads fetch a file through an alias whose folder each
# apply swaps (in the main host's lists, then in a running virtual host's settings), and check
# every answer is whole and from one of the two folders; wrk adds its
# bounded keep-alive load on the same URL from outside when it is installed. Prints the test's
# verdict and wrk's figures (its "Non-2xx" line must be absent).
# Usage: bench/aliases_live_apply.sh [applies] [build folder]
set -eu
applies=${1:-500}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/stress_lib.sh
. "$root/bench/stress_lib.sh"

stress_build options_server_tests
export VONDREL_STRESS_PORT="$port" VONDREL_STRESS_APPLIES="$applies"
stress_run f/f.txt "$build/wrk-aliases.txt" "$build/bin/options_server_tests" --gtest_filter='LiveAliasesTest.*'
echo "aliases_live_apply: $applies applies, $sanitizer sanitizer, exit status $status"
exit $status
