#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'USAGE'
Usage: scripts/build.sh [BUILD_DIR] [CMAKE_ARGS...]
Configures BUILD_DIR (default: build) with CMake and Ninja, passing CMAKE_ARGS on
(e.g. -DCMAKE_BUILD_TYPE=Debug, -DVOSTREL_SANITIZE=address,undefined), and builds it
with two jobs.
USAGE
  exit 0
fi
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j2
