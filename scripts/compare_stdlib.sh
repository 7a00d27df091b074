#!/usr/bin/env bash
# Builds the harness a second time with clang's libc++ and checks that seeded runs play the
# same on it as on the g++ build: the same summaries and the same traces, step by step.
#   scripts/compare_stdlib.sh GXX_BUILD [LIBCXX_BUILD] [cmake options...]
# GXX_BUILD is a built tree (its sim/duelrun-sim is the reference); LIBCXX_BUILD (default
# build-libcxx) gets the harness and the engine's tests only, whose tests it runs too.
set -euo pipefail
cd "$(dirname "$0")/.."
ref=$1
dir=${2:-build-libcxx}
shift $(($# < 2 ? $# : 2))

# Boost 1.74's Asio (the embedded back-end's HTTP server) reaches for std::result_of, which
# libc++ drops in C++20, unless told that std::invoke_result is there.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUELRUN_WERROR=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  "-DCMAKE_CXX_FLAGS=-stdlib=libc++ -DBOOST_ASIO_HAS_STD_INVOKE_RESULT=1" \
  -DDUELRUN_HTTPLIB=OFF -DDUELRUN_GTEST_FROM_SOURCE=ON -DDUELRUN_BENCH=OFF "$@" >/dev/null
cmake --build "$dir" --target duelrun-sim engine_tests

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$dir/tests/engine/engine_tests" --gtest_brief=1 >"$work/engine_tests.log" 2>&1; then
  cat "$work/engine_tests.log" >&2
  echo "compare_stdlib: the engine's tests fail on libc++" >&2
  exit 1
fi
echo "compare_stdlib: the engine's tests pass on libc++ ($(grep -o '[0-9]* tests' "$work/engine_tests.log" | tail -n 1))"
runs=(
  "endless --seed 4 --seconds 60"
  "endless --seed 4 --seconds 50 --autopilot --trace TRACE"
  "race --seed 4 --pairs 2 --skill 1,0.7 --seconds 40 --trace TRACE"
)
failed=0
for run in "${runs[@]}"; do
  for side in gxx libcxx; do
    bin=$ref/sim/duelrun-sim
    [ "$side" = libcxx ] && bin=$dir/sim/duelrun-sim
    # shellcheck disable=SC2086
    "$bin" ${run//TRACE/$work/$side.trace} >"$work/$side.out" 2>"$work/$side.err" ||
      { echo "compare_stdlib: $side: duelrun-sim $run failed" >&2; cat "$work/$side.err" >&2; exit 1; }
  done
  if ! diff -u "$work/gxx.out" "$work/libcxx.out" >&2; then
    echo "compare_stdlib: duelrun-sim $run: the summaries differ (above: g++, libc++)" >&2
    failed=1
  elif [[ $run == *TRACE* ]] && ! cmp -s "$work/gxx.trace" "$work/libcxx.trace"; then
    diff "$work/gxx.trace" "$work/libcxx.trace" | head -n 6 >&2
    echo "compare_stdlib: duelrun-sim $run: the traces differ (first lines above)" >&2
    failed=1
  else
    echo "compare_stdlib: duelrun-sim $run: the same on libstdc++ and libc++"
  fi
done
exit "$failed"
