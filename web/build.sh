#!/usr/bin/env bash
# web/build.sh BUILD_DIR: the web page (make web): the library compiled to
# WebAssembly by emscripten (emcmake, the release flags) and the static site
# put together in BUILD_DIR/site. Debian's emscripten keeps its system
# libraries in a read-only, frozen cache; here they are built once into
# BUILD_DIR/emcache, through a copy of its configuration that names that
# cache. Without emscripten it prints a SKIP line and exits 0, except under
# CI, where every part is built.
set -euo pipefail
build=${1:?usage: web/build.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)

if ! command -v emcmake >/dev/null 2>&1; then
  if [ -n "${CI:-}" ]; then
    echo "FAIL: emscripten is missing (Debian: emscripten): CI builds the web page" >&2
    exit 1
  fi
  echo "SKIP: web: emscripten is missing (Debian: emscripten): the page is not built"
  exit 0
fi

mkdir -p "$build"
build=$(cd "$build" && pwd)
config=$(dirname "$(readlink -f "$(command -v emcc)")")/.emscripten
sed -e 's/^FROZEN_CACHE *=.*/FROZEN_CACHE = False/' "$config" > "$build/emscripten.config"
printf "\nCACHE = '%s'\n" "$build/emcache" >> "$build/emscripten.config"
export EM_CONFIG=$build/emscripten.config

# The shared library's target becomes a static one under emscripten, which
# has no dynamic linking; CMake's developer warning about it is not shown.
if ! emcmake cmake -S "$root" -B "$build" -Wno-dev -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DZP_BENCHMARKS=OFF -DZP_WERROR="${ZP_WERROR:-OFF}" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
cmake --build "$build" --target web_site -j "${JOBS:-4}"
wasm=$build/site/zerophase.wasm
echo "web page: $build/site (zerophase.wasm $(stat -c %s "$wasm") bytes, $(gzip -9c "$wasm" | wc -c) gzipped)"
