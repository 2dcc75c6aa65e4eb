#!/usr/bin/env bash
# Builds a fuzz target with clang's libFuzzer, AddressSanitizer and UBSan in build-fuzz/ (only the
# libraries it needs) and fuzzes it from its seed corpus, for runs by hand (bench/fuzz_requests.sh
# wraps it); the test command only replays the corpora. The targets: "request", the server's
# request handling (seeds in tests/fuzz/corpus/), and "proxy", the forwarding proxy between a
# hostile client and a hostile origin (seeds in tests/fuzz/proxy_corpus/), which runs in a network
# namespace of its own where only the loopback exists, so that no URL an input makes up is fetched
# from the network. New inputs it finds go to build-fuzz/corpus/ (build-fuzz/proxy_corpus/); a
# crash, hang, leak or sanitizer report leaves its input in build-fuzz/findings/ and fails the
# script: keep such an input in the target's seed folder once it is mended, so that every test run
# replays it (a kept proxy input names no host but the origin's "~o~"). To replay one, give its
# absolute path (the server moves the process into its document root):
#   build-fuzz/bin/request_fuzz "$PWD/build-fuzz/findings/crash-..."
#   FUZZ_TARGET      request (default) or proxy
#   FUZZ_SECONDS     how long it fuzzes (default 60); 0 only runs the corpus once, unchanged
#   FUZZ_BUILD_DIR   the build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
seconds=${FUZZ_SECONDS:-60}
target=${FUZZ_TARGET:-request}
case $target in
  request) seeds=tests/fuzz/corpus dict=tests/fuzz/http.dict found=corpus hang=10 ;;
  # An input through the proxy waits for both of its peers and then for two plain requests.
  proxy) seeds=tests/fuzz/proxy_corpus dict=tests/fuzz/proxy.dict found=proxy_corpus hang=30 ;;
  *) echo "fuzz: FUZZ_TARGET must be request or proxy, not \"$target\"" >&2; exit 2 ;;
esac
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
cmake --build "$build_dir" --target "${target}_fuzz" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

mkdir -p "$build_dir/$found" "$build_dir/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# libFuzzer reads -max_total_time=0 as "no limit": no time means the corpus runs once (-runs=0).
if [ "$seconds" -eq 0 ]; then
  limit=(-runs=0)
else
  limit=(-max_total_time="$seconds")
fi
run=("$build_dir/bin/${target}_fuzz" "${limit[@]}" -timeout="$hang" -max_len=16384
  -dict="$root/$dict" -artifact_prefix="$build_dir/findings/" -print_final_stats=1
  "$build_dir/$found" "$root/$seeds")
if [ "$target" = proxy ]; then
  command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 ||
    { echo "fuzz: the proxy target needs unshare and ip (apt-get install util-linux iproute2)" >&2; exit 1; }
  exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "${run[@]}"
fi
exec "${run[@]}"
