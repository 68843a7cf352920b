#!/usr/bin/env bash
# pipewire_rig.sh LADSPA_DIR LV2_DIR COMMAND [ARGS...]: runs COMMAND beside a
# private PipeWire and WirePlumber on a private session bus, and stops them
# afterwards, whatever happens.
#
# Everything lives under a new temporary folder (runtime, configuration,
# state, home; never the user's), and no systemd is involved. The graph
# runs at 16 kHz in quanta of 1024 samples. `zp_feed`, a virtual source
# (a null node a player is linked into by hand), is the default source; in
# front of it are four filter-chains as the README gives them, each a source
# a recorder can name (zp_feed has a microphone's priority, so it stays the
# default source when they appear): `zerophase_ladspa` and `zerophase_lv2` (the pitch
# plugin), and the same with Bypass on, `zerophase_ladspa_bypass` and
# `zerophase_lv2_bypass`. COMMAND sees ZP_PIPEWIRE_RIG=1 and the rig's
# XDG_RUNTIME_DIR, so pw-play, pw-record and pw-link reach this PipeWire.
#
# Without PipeWire, WirePlumber or dbus-daemon it prints a SKIP line and
# exits 77 (CTest's skip code), except under CI, where that is a failure.
set -euo pipefail

RIG_NAME=pipewire_rig RIG_NEEDED_BY="the PipeWire tests" RIG_SKIPPED="the tests through PipeWire"
source "${BASH_SOURCE[0]%/*}/../../tools/server_rig.sh"

ladspa_dir=$(cd "$1" && pwd)
lv2_dir=$(cd "$2" && pwd)
shift 2

rig_require pipewire wireplumber dbus-daemon pw-play pw-record pw-link pw-cli

rig_start zp-pipewire
mkdir -p "$rig/config/pipewire/pipewire.conf.d"
export LV2_PATH="$lv2_dir"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SERVER DISPLAY WAYLAND_DISPLAY

# One filter-chain: the README's recipe with its node names and Bypass value.
chain() {  # name, node description, type, plugin line, bypass control
  cat <<CHAIN
  { name = libpipewire-module-filter-chain
    args = {
      node.description = "$2"
      media.name = "$2"
      filter.graph = {
        nodes = [
          { type = $3  name = zerophase  $4
            control = { $5 } }
        ]
      }
      audio.channels = 1
      audio.position = [ MONO ]
      capture.props = { node.name = "capture.$1"  node.passive = true }
      playback.props = { node.name = "$1"  media.class = Audio/Source }
    }
  }
CHAIN
}
ladspa="label = zerophase_pitch  plugin = $ladspa_dir/zerophase-ladspa.so"
lv2='plugin = "urn:zerophase:pitch"'
{
  echo "context.properties = {"
  echo "  default.clock.rate = 16000  default.clock.allowed-rates = [ 16000 ]"
  echo "  default.clock.quantum = 1024  default.clock.min-quantum = 1024  default.clock.max-quantum = 1024"
  echo "}"
  echo "context.objects = ["
  echo "  { factory = adapter"
  echo "    args = { factory.name = support.null-audio-sink  node.name = zp_feed  node.description = zp_feed"
  echo "             media.class = Audio/Source/Virtual  audio.position = [ MONO ]  audio.rate = 16000"
  echo "             priority.session = 2000  object.linger = true } }"
  echo "]"
  echo "context.modules = ["
  chain zerophase_ladspa "Microphone (zerophase, LADSPA)" ladspa "$ladspa" '"Bypass" = 0'
  chain zerophase_ladspa_bypass "Microphone (zerophase, LADSPA, bypass)" ladspa "$ladspa" '"Bypass" = 1'
  chain zerophase_lv2 "Microphone (zerophase, LV2)" lv2 "$lv2" '"bypass" = 0'
  chain zerophase_lv2_bypass "Microphone (zerophase, LV2, bypass)" lv2 "$lv2" '"bypass" = 1'
  echo "]"
} >"$rig/config/pipewire/pipewire.conf.d/zerophase-test.conf"

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || rig_unavailable "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
rig_pids+=("${bus##*$'\n'}")

pipewire >"$rig/pipewire.log" 2>&1 &
rig_pids+=("$!")
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
  sleep 0.1
done
if [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; then
  cat "$rig/pipewire.log" >&2
  echo "pipewire_rig: PipeWire did not start" >&2
  exit 1
fi
wireplumber >"$rig/wireplumber.log" 2>&1 &
rig_pids+=("$!")
# Ready once WirePlumber has linked every chain's capture side to zp_feed.
for _ in $(seq 100); do
  [ "$(pw-link -l 2>/dev/null | grep -c '|-> capture\.zerophase_')" -ge 4 ] && break
  sleep 0.1
done
if [ "$(pw-link -l 2>/dev/null | grep -c '|-> capture\.zerophase_')" -lt 4 ]; then
  tail -n 40 "$rig/pipewire.log" "$rig/wireplumber.log" >&2
  pw-link -l >&2 || true
  echo "pipewire_rig: the filter-chains were not linked to zp_feed" >&2
  exit 1
fi

export ZP_PIPEWIRE_RIG=1
rig_run "PipeWire's log" "$rig/pipewire.log" "$@"
