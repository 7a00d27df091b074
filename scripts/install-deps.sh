#!/usr/bin/env bash
# Installs every Debian package duelrun needs to build, test and run.
# Used by the README, by CI (.ci/run) and by developers alike.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz campaign (scripts/fuzz.sh): clang 14 with libFuzzer
  clang-14 libclang-rt-14-dev
  # the harness built on clang's libc++ as well, to compare seeded runs (scripts/compare_stdlib.sh),
  # with GoogleTest built from its sources there
  libc++-14-dev libc++abi-14-dev googletest
  # libraries
  nlohmann-json3-dev libsqlite3-dev libssl-dev libenet-dev libmsgpack-cxx-dev
  libcpp-httplib-dev libcurl4-openssl-dev libboost-dev
  # back-end at scale: PostgreSQL 15 (the daemon links libpq; tests start their own server)
  # and Redis with hiredis for the room and chat directory
  postgresql-15 libpq-dev redis-server libhiredis-dev
  # desktop front-end: the window on SDL2 with an OpenGL ES 3 context (Mesa, llvmpipe on
  # virtual displays), sound through OpenAL, type and pictures through stb, the fonts
  # (DejaVu Sans, Noto for the scripts it lacks), the shader checker, a virtual display
  libsdl2-dev libgles-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libopenal-dev libstb-dev
  fonts-dejavu-core fonts-noto-core glslang-tools xvfb xauth
  # browser build (scripts/build-web.sh): emscripten with binaryen, the faces' subsetter, the
  # site's brotli copies; its tests drive Debian's chromium headless (puppeteer-core from npm)
  emscripten binaryen fonttools brotli chromium
)
# npm comes with some Node packagings and separately with Debian's.
if ! command -v npm >/dev/null; then packages+=(npm); fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
