#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test.
#   scripts/test.sh             the normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/
# The fuzz target's stored corpus runs as one of the tests (fuzz.RequestCorpusReplay); fuzzing
# itself is a longer run by hand: scripts/fuzz.sh, bench/fuzz_requests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test

cmake_args=(-DVONDREL_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=${BUILD_DIR:-build-asan}
  cmake_args+=(-DVONDREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
build_dir=${BUILD_DIR:-build}

bash scripts/build.sh "${cmake_args[@]}"
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600
