#!/usr/bin/env bash
# Checks the code is formatted as .clang-format says, builds everything and runs all the tests,
# then builds the threaded tests (label "threads") with ThreadSanitizer and the engine's tests
# (label "engine") with AddressSanitizer and UndefinedBehaviorSanitizer, and runs them again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-format.sh
jobs=$(nproc)

scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs")

BUILD_DIR=build-tsan scripts/build.sh -DTABULIX_TSAN=ON -DTABULIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../tests/tsan.supp" ctest --output-on-failure -L threads -j "$jobs")


# Only the engine's targets are built here: the engine is where untrusted bytes are parsed, and
# building the whole program once more would add the most time to CI for the least gain.
cmake -S . -B build-asan -DTABULIX_ASAN=ON -DTABULIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan --target engine_tests -j "$jobs"
(cd build-asan && ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --output-on-failure -L engine -j "$jobs")
