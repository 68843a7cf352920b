#!/usr/bin/env bash
# install_test.sh BUILD_DIR [ENV...]: `cmake --install` of the build into a
# new prefix puts the plugins where hosts look (lib/ladspa, lib/lv2), and the
# hosts load them from there: analyseplugin the LADSPA object, lilv the
# bundle through LV2_PATH. The build's .deb carries them in /usr/lib/ladspa
# and /usr/lib/lv2. ENV (NAME=value words) is given to the hosts.
# Without the hosts' tools it exits 77 (CTest's skip code), except under CI.
set -euo pipefail
build=$1
shift
for tool in analyseplugin lv2info cpack dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    [ -n "${CI:-}" ] && { echo "install_test: $tool is missing; CI must run this test" >&2; exit 1; }
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

prefix=$(mktemp -d "${TMPDIR:-/tmp}/zp-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install_test: $*" >&2; exit 1; }
for file in lib/ladspa/zerophase-ladspa.so lib/lv2/zerophase.lv2/manifest.ttl \
  lib/lv2/zerophase.lv2/zerophase.ttl lib/lv2/zerophase.lv2/zerophase.so; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done

ladspa=$(env "$@" analyseplugin "$prefix/lib/ladspa/zerophase-ladspa.so")
grep -q 'Plugin Label: "zerophase_lag1"' <<<"$ladspa" || fail "analyseplugin: no zerophase_lag1: $ladspa"
grep -q 'Plugin Label: "zerophase_pitch"' <<<"$ladspa" || fail "analyseplugin: no zerophase_pitch: $ladspa"
for uri in urn:zerophase:lag1 urn:zerophase:pitch; do
  info=$(env "$@" LV2_PATH="$prefix/lib/lv2" lv2info "$uri")
  grep -q "Binary: *file://$prefix/lib/lv2/zerophase.lv2/zerophase.so" <<<"$info" ||
    fail "lv2info $uri: not the installed bundle: $info"
  grep -q 'Has latency: *yes, reported by port 3' <<<"$info" || fail "lv2info $uri: no latency port: $info"
done

cpack --config "$build/CPackConfig.cmake" -B "$prefix/deb" >"$prefix/cpack.log" 2>&1 ||
  { cat "$prefix/cpack.log" >&2; fail "cpack"; }
packaged=$(dpkg-deb -c "$prefix"/deb/zerophase_*.deb | awk '{print $6}')
for file in lib/ladspa/zerophase-ladspa.so lib/lv2/zerophase.lv2/manifest.ttl \
  lib/lv2/zerophase.lv2/zerophase.ttl lib/lv2/zerophase.lv2/zerophase.so; do
  grep -qx "./usr/$file" <<<"$packaged" || fail "the .deb has no /usr/$file"
done
echo "installed and loaded from $prefix/lib/ladspa and $prefix/lib/lv2; the .deb has them in /usr/lib"
