#!/usr/bin/env bash
# Installs what the build needs, builds, and runs the program on the "default" profile.
# Arguments are passed to the program (a profile name, or '-' for service mode).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec build/bin/vondrel "$@"
