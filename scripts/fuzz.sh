#!/usr/bin/env bash
# Builds the request fuzz target with clang's libFuzzer, AddressSanitizer and UBSan in build-fuzz/
# (only the libraries it needs) and fuzzes it from the seed corpus in tests/fuzz/corpus/, for runs
# by hand (bench/fuzz_requests.sh wraps it); the test command only replays the corpus. New inputs
# it finds go to build-fuzz/corpus/; a crash, hang, leak or sanitizer report leaves its input in
# build-fuzz/findings/ and fails the script: keep such an input in tests/fuzz/corpus/ once it is
# mended, so that every test run replays it. To replay one, give its absolute path (the server
# moves the process into its document root):
#   build-fuzz/bin/request_fuzz "$PWD/build-fuzz/findings/crash-..."
#   FUZZ_SECONDS     how long it fuzzes (default 60); 0 only runs the corpus once, unchanged
#   FUZZ_BUILD_DIR   the build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
seconds=${FUZZ_SECONDS:-60}
case $seconds in
  '' | *[!0-9]*) echo "fuzz: FUZZ_SECONDS must be a whole number of seconds, not \"$seconds\"" >&2; exit 2 ;;
esac

command -v clang++ >/dev/null 2>&1 || { echo "fuzz: clang++ is missing (apt-get install clang)" >&2; exit 1; }
# Every library gets the fuzzer's coverage hooks besides the sanitizers; the target links the
# fuzzer's main.
export CC=clang CXX=clang++
cmake -S . -B "$build_dir" -DVONDREL_FUZZ=ON -DVONDREL_TESTS=OFF -DVONDREL_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build_dir" --target request_fuzz -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

mkdir -p "$build_dir/corpus" "$build_dir/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# libFuzzer reads -max_total_time=0 as "no limit": no time means the corpus runs once (-runs=0).
if [ "$seconds" -eq 0 ]; then
  limit=(-runs=0)
else
  limit=(-max_total_time="$seconds")
fi
"$build_dir/bin/request_fuzz" "${limit[@]}" -timeout=10 -max_len=16384 \
  -dict="$root/tests/fuzz/http.dict" -artifact_prefix="$build_dir/findings/" -print_final_stats=1 \
  "$build_dir/corpus" "$root/tests/fuzz/corpus"
