#!/usr/bin/env bash
# Installs the dependencies, then builds twice (Release, and a Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer), both with warnings as errors, and runs
# the whole test suite in each build; between them, builds the harness on clang's libc++ and
# compares its seeded runs with the Release build's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
jobs=$(nproc)
# The races, clusters and windows run on wall time beside each other: one that misses its
# time on a crowded machine is run once more before it counts as failed.
again=(--repeat until-pass:2)

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DDUELRUN_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs" "${again[@]}"

# The same seeds play the same runs on clang's libc++ as on g++'s libstdc++.
bash scripts/compare_stdlib.sh build build-libcxx

bash scripts/build.sh build-sanitize -DDUELRUN_SANITIZE=ON -DDUELRUN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DDUELRUN_WERROR=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" "${again[@]}"
