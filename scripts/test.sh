#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test.
#   scripts/test.sh             the normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan      ThreadSanitizer build in build-tsan/: only the tests of the platform
#                               layer and the server (their threads), with what they need
# The fuzz targets' stored corpora run as tests (fuzz.RequestCorpusReplay, fuzz.ProxyCorpusReplay);
# fuzzing itself is a longer run by hand: scripts/fuzz.sh, bench/fuzz_requests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test

mode=${1:-}
cmake_args=(-DVONDREL_WERROR=ON)
case $mode in
  "") ;;
  --sanitize)
    export BUILD_DIR=${BUILD_DIR:-build-asan}
    cmake_args+=(-DVONDREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
    ;;
  --tsan)
    export BUILD_DIR=${BUILD_DIR:-build-tsan}
    cmake_args+=(-DVONDREL_TSAN=ON)
    # No thread leak reports: like a Win32 thread, a thread of CreateThread is never joined by its
    # creator; the threads that end later join it to take its stack again, and the last ones to
    # end are left to the process's exit.
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:report_thread_leaks=0:suppressions=$PWD/tests/tsan.supp}
    ;;
  *)
    echo "usage: scripts/test.sh [--sanitize | --tsan]" >&2
    exit 2
    ;;
esac
build_dir=${BUILD_DIR:-build}

if [ "$mode" = --tsan ]; then
  # The test programs of src/platform/* and of the server, and the corpus replays (tests "fuzz.*");
  # their helpers (child processes, libraries they load) come along as build dependencies.
  programs=(platform_win32_tests platform_registry_tests platform_winsock_tests platform_owl_tests
    platform_owl_qt_tests server_tests static_document_tests error_response_tests
    request_handler_tests access_control_tests negotiation_tests request_methods_tests)
  cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
  cmake --build "$build_dir" -j "$(nproc)" --target "${programs[@]}" request_fuzz_replay proxy_fuzz_replay
  selection=(-R "^($(IFS='|'; echo "${programs[*]}")|fuzz)\\.")
else
  bash scripts/build.sh "${cmake_args[@]}"
  selection=()
fi
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "${selection[@]}"
