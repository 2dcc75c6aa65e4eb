#!/usr/bin/env bash
# One suite of litmus, the WebDAV conformance suite (Debian's litmus), against the program with
# WebDAV on and a realm that lets litmus's user write: every test of the suite must pass, and
# the program must end without a sanitizer report.
#
#   tests/e2e/litmus_test.sh SUITE [BUILD_DIR]     SUITE: basic, copymove, props, locks or http
#
# Exits 77 (ctest's skip) when litmus is missing; under CI=true that fails instead.
set -euo pipefail

suite=${1:?which litmus suite}
name="litmus $suite"
build=${2:-build}
# shellcheck source=tests/e2e/program_lib.sh
. "$(dirname "$0")/program_lib.sh"
# shellcheck source=tests/e2e/dav_server.sh
. "$(dirname "$0")/dav_server.sh"

dav_start litmus
out=$(cd "$work" && TESTS="$suite" timeout 300 litmus "$url/" tester secret 2>&1) || true
echo "$out" | sed 's/^/  litmus: /'
summary=$(echo "$out" | grep -E "^<- summary for \`$suite': of [0-9]+ tests run: [0-9]+ passed, [0-9]+ failed" || true)
[ -n "$summary" ] || fail "litmus gave no summary for $suite"
run=$(echo "$summary" | sed -E 's/.* of ([0-9]+) tests run.*/\1/')
failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) failed.*/\1/')
[ "$failed" -eq 0 ] || fail "$failed of $run litmus $suite tests failed"
ok "litmus $suite, $run tests"

stop_program dav
finish
