#!/usr/bin/env bash
# The main job on a fresh machine: installs the dependencies, builds, and plays a
# scripted run in the headless harness, printing its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
bash scripts/build.sh build
exec ./build/sim/duelrun-sim runner --script sim/examples/runner_demo.txt "$@"
