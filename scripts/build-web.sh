#!/usr/bin/env bash
# Builds the browser's game with Debian's emscripten into DIR (default build-web): the
# program (-O2, WebAssembly exceptions, no eval), its page, faces and icons in DIR/site,
# each file beside its brotli and gzip copies. Nothing is downloaded: emscripten's ports
# stay unused. Options after DIR go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-web}
[ $# -gt 0 ] && shift
for tool in emcmake emcc pyftsubset; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-web.sh: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
# emscripten's tools run on Node and find their modules (acorn, terser) in Debian's folder.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
emcmake cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUELRUN_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE="-O2" "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir"
echo "build-web.sh: the site is in $dir/site" >&2
