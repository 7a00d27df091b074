#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
# The developers' and the tests' build: optimised, with warnings as errors so that what the
# optimiser's analyses raise is caught where it arises. Options after DIR override both.
set -euo pipefail
dir=$1
shift
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUELRUN_WERROR=ON "$@" >/dev/null
cmake --build "$dir"
