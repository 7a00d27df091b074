#!/usr/bin/env bash
# The main job on a fresh machine: installs the dependencies, builds, and opens the game's
# window; with no display it says so and plays the headless demo instead.
#   bash scripts/play.sh --web   serves the browser build to the phones of this network from a
#                                duelrun-server on the back-end's default port, and opens it in
#                                Chromium where there is a display
set -euo pipefail
cd "$(dirname "$0")/.."
web=0
if [ "${1:-}" = "--web" ]; then
  web=1
  shift
fi
bash scripts/install-deps.sh >/dev/null
bash scripts/build.sh build
if [ "$web" = 1 ]; then
  if [ ! -f build/web/site/index.html ]; then
    echo "play.sh: the browser build is missing (emscripten or fonttools not installed?): see build/web" >&2
    exit 1
  fi
  # The address other machines reach this one at: the source of the default route.
  lan=$(ip -4 route get 192.0.2.1 2>/dev/null | awk '{for (i = 1; i < NF; ++i) if ($i == "src") print $(i + 1)}' | head -n1)
  lan=${lan:-127.0.0.1}
  port=${DUELRUN_BACKEND_PORT:-17840}
  data=${XDG_DATA_HOME:-$HOME/.local/share}/duelrun/server
  echo "play.sh: open http://$lan:$port/ on a phone on this network" >&2
  echo "play.sh: warning: while it runs, the game's server answers every machine that can reach this one on the network (Ctrl-C stops it)" >&2
  ./build/server/daemon/duelrun-server --data "$data" --listen 0.0.0.0 --advertise "$lan" --backend-port "$port" \
    --web build/web/site "$@" &
  server=$!
  trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT INT TERM
  if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && command -v chromium >/dev/null; then
    sleep 1
    chromium --user-data-dir="${XDG_DATA_HOME:-$HOME/.local/share}/duelrun/chromium" --window-size=430,900 \
      --app="http://127.0.0.1:$port/" >/dev/null 2>&1 &
  fi
  wait "$server"
  exit
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "play.sh: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): playing the headless demo instead" >&2
  exec ./build/sim/duelrun-sim endless --autopilot --seconds 30
fi
exec ./build/desktop/duelrun "$@"
