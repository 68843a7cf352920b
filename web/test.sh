#!/usr/bin/env bash
# web/test.sh NATIVE_BUILD WEB_BUILD: the web page's tests (make web-test):
# the WebAssembly library against the native tool under node, then the page
# in headless Chromium (driven by playwright-core from web/package-lock.json,
# installed into web/node_modules). Without what a part needs it prints a
# SKIP line and goes on, except under CI, where every part runs.
set -euo pipefail
native=$(cd "${1:?usage: web/test.sh NATIVE_BUILD WEB_BUILD}" && pwd)
site=$(realpath -m "${2:?usage: web/test.sh NATIVE_BUILD WEB_BUILD}")/site   # absent if web/build.sh skipped
cd "$(dirname "$0")"

missing() {
  if [ -n "${CI:-}" ]; then
    echo "FAIL: $1: CI runs the web page's tests" >&2
    exit 1
  fi
  echo "SKIP: web: $1: $2"
}

if [ ! -f "$site/zerophase.wasm" ]; then
  missing "the page is not built (Debian: emscripten)" "its tests do not run"
  exit 0
fi
for tool in node npm sox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    missing "$tool is missing" "the web page's tests do not run"
    exit 0
  fi
done
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  missing "node $(node --version) is older than 20, which playwright-core and the tests need" \
    "the web page's tests do not run"
  exit 0
fi
tests=(tests/library_test.mjs)
if command -v chromium >/dev/null 2>&1; then
  # Only when the lock file has changed since the last install.
  if ! cmp -s package-lock.json node_modules/.installed-lock.json 2>/dev/null; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json node_modules/.installed-lock.json
  fi
  tests+=(tests/browser_test.mjs)
else
  missing "chromium is missing (Debian: chromium)" "the page is not tried in a browser"
fi
ZP_NATIVE_BUILD=$native ZP_WEB_SITE=$site node --test "${tests[@]}"
