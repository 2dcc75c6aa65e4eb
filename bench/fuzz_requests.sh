#!/usr/bin/env bash
# Fuzzes the request handler (or, with FUZZ_TARGET=proxy, the forwarding proxy) for a given time
# (scripts/fuzz.sh: clang's libFuzzer with ASan and UBSan, in build-fuzz/), for runs longer than
# the test command's replay of the corpus. Prints libFuzzer's final figures (runs, coverage,
# corpus); a finding fails the script and leaves its input in build-fuzz/findings/.
#   [FUZZ_TARGET=proxy] bench/fuzz_requests.sh [SECONDS]     SECONDS defaults to 600; 0 runs the corpus once
set -euo pipefail
seconds=${1:-600}
FUZZ_SECONDS=$seconds exec bash "$(dirname "$0")/../scripts/fuzz.sh"
