#!/usr/bin/env bash
# A fuzz campaign: builds every fuzz target with clang 14 under libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all in parallel for MINUTES minutes (default 10).
#   scripts/fuzz.sh [MINUTES]
# Each target starts from its corpus in fuzz/corpus/ and grows a working copy in build-fuzz/corpus/;
# a crash leaves its input in build-fuzz/findings/TARGET/ and makes the script exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  -h|--help)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 0 ;;
esac
minutes=${1:-10}
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 1 ]; then
  echo "fuzz.sh: MINUTES must be a whole number of at least 1, not '$minutes'" >&2
  exit 2
fi
for tool in clang-14 clang++-14; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
done

targets=(fuzz_room_request fuzz_room_message fuzz_chat_request fuzz_chat_message fuzz_services_stateful fuzz_backend_http)
dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUELRUN_SANITIZE=ON -DDUELRUN_BENCH=OFF >/dev/null
cmake --build "$dir" --target "${targets[@]}"

seconds=$((minutes * 60))
pids=()
for t in "${targets[@]}"; do
  corpus_name=${t#fuzz_}
  mkdir -p "$dir/corpus/$corpus_name" "$dir/findings/$t"
  cp -n fuzz/corpus/"$corpus_name"/* "$dir/corpus/$corpus_name/" 2>/dev/null || true
  echo "fuzz.sh: $t for $minutes min" >&2
  "$dir/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
    "$dir/corpus/$corpus_name" >"$dir/findings/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$dir/findings/$t.log" | awk '{print $2}')
    echo "$t: no crash in ${runs:-?} runs; corpus $(ls "$dir/corpus/${t#fuzz_}" | wc -l) inputs"
  else
    echo "$t: CRASH, see $dir/findings/$t.log and $dir/findings/$t/"
    failed=1
  fi
done
exit $failed
