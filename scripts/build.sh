#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given by BUILD_DIR).
# Extra arguments go to cmake's configure step, e.g. -DVONDREL_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
