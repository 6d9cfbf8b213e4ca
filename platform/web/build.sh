#!/usr/bin/env bash
# Builds the web page into build/web/site: the wasm libraries from Debian's sources (kept in
# build/web-deps), the asset pack in the native release build, then engine, game and the web
# front end with emscripten. Usage: platform/web/build.sh   (run from anywhere)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${PLUMTOPIA_JOBS:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export EMSDK_PYTHON=${EMSDK_PYTHON:-/usr/bin/python3}

PLUMTOPIA_JOBS=$jobs platform/web/build-deps.sh build/web-deps
prefix="$root/build/web-deps/prefix"

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target assets

# -msse2 on wasm SIMD (-msimd128): the renderer's SSE2 kernels run as wasm SIMD, three
# times faster than its portable code, in every browser of the last years (wasm SIMD).
if [[ ! -f build/web/CMakeCache.txt ]]; then
  emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUMTOPIA_WERROR=OFF \
    -DPLUMTOPIA_PREBUILT_ASSETS="$root/build/release/assets" "-DCMAKE_CXX_FLAGS=-msimd128 -msse2" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
fi
cmake --build build/web -j "$jobs"
echo "web: the page is in $root/build/web/site"
