#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'USAGE'
Usage: scripts/build.sh [BUILD_DIR] [CMAKE_ARGS...]
Configures BUILD_DIR (default: build) with CMake and Ninja, passing CMAKE_ARGS on
(e.g. -DCMAKE_BUILD_TYPE=Debug, -DVOSTREL_SANITIZE=address,undefined), and builds it
with two jobs. When ccache is installed (scripts/setup.sh installs it) compilations go
through it, so a rebuild of an unchanged file, in any tree, is a cache hit; VOSTREL_CCACHE=0
turns that off.
USAGE
  exit 0
fi
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
launcher=()
if [ "${VOSTREL_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so that a clone elsewhere (CI's) finds the same entries.
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" -j2
