#!/usr/bin/env bash
# The main job on a fresh machine: installs the dependencies, builds, and opens the game's
# window; with no display it says so and plays the headless demo instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
bash scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "play.sh: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): playing the headless demo instead" >&2
  exec ./build/sim/duelrun-sim endless --autopilot --seconds 30
fi
exec ./build/desktop/duelrun "$@"
