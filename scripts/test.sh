#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the whole test suite.
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'USAGE'
Usage: scripts/test.sh
Sets the machine up (scripts/setup.sh), builds everything into build/ and runs the whole
test suite with CTest (two jobs). To run a part: cd build && ctest -L LABEL or -R NAME.
USAGE
  exit 0
fi
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
cd build && ctest --output-on-failure -j2
