#!/usr/bin/env bash
# Builds the whole test suite with ThreadSanitizer in build-tsan and runs it. Optimised
# (with debug information): an unoptimised build made the process-starting tests several
# times slower for no better reports.
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'USAGE'
Usage: scripts/ci-tsan.sh [CMAKE_ARGS...]
Builds the test suite with ThreadSanitizer in build-tsan (RelWithDebInfo, no benchmarks;
CMAKE_ARGS are passed to CMake) and runs it with CTest; races in any process fail the
test that started it. Suppressions: scripts/tsan.supp.
USAGE
  exit 0
fi
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build-tsan -DVOSTREL_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVOSTREL_BENCH=OFF "$@"
cd build-tsan
# Peer processes inherit the options: a race in any of them ends it with exit code 66,
# which fails the test that started it.
export TSAN_OPTIONS="${TSAN_OPTIONS:-} halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../scripts/tsan.supp"
# OpenCV's own thread pool synchronises inside the uninstrumented library, which the
# sanitizer cannot see; its loops run in the calling thread instead.
export OPENCV_FOR_THREADS_NUM=1
ctest --output-on-failure -j2 --timeout 1500
