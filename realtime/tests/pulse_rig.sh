#!/usr/bin/env bash
# pulse_rig.sh COMMAND [ARGS...]: runs COMMAND beside a private PulseAudio
# and stops the server afterwards, whatever happens.
#
# The server has its own socket, runtime, state and home folders under a new
# temporary folder (never the user's), no dbus, and two 16 kHz mono null
# sinks: `live_feed`, whose monitor is the default source (a test plays the
# program's input into it), and `live_out`, the default sink (the program
# plays into it; a test records its monitor). Nothing suspends an idle sink,
# and a recorder stays attached to each monitor with a latency of
# ZP_RIG_LATENCY_MS (10 unless set): an idle null sink renders in blocks of up
# to two seconds, and a stream that joins it then waits that long for its
# first samples. A null sink renders in blocks of about that latency, and a
# stream starts playing at the next block: a smaller one places each stream
# start more precisely, at some CPU cost to every client.
# ALSA's default PCM points at the server through XDG_CONFIG_HOME. COMMAND
# sees PULSE_SERVER, XDG_CONFIG_HOME, ZP_RIG_LATENCY_MS and ZP_PULSE_RIG=1.
#
# Without PulseAudio, its tools or ALSA's pulse plugin it prints a SKIP line
# and exits 77 (CTest's skip code), except under CI, where that is a failure.
set -euo pipefail

RIG_NAME=pulse_rig RIG_NEEDED_BY="the live tests" RIG_SKIPPED="the tests through a sound server"
source "${BASH_SOURCE[0]%/*}/../../tools/server_rig.sh"

rig_require pulseaudio pactl pacat parec
if ! compgen -G "/usr/lib*/*alsa-lib/libasound_module_pcm_pulse.so" >/dev/null &&
  ! compgen -G "/usr/lib*/*/alsa-lib/libasound_module_pcm_pulse.so" >/dev/null; then
  rig_unavailable "ALSA's pulse plugin (libasound2-plugins) is not installed"
fi

rig_start zp-pulse
mkdir -p "$rig/config/alsa"
export PULSE_RUNTIME_PATH="$rig/runtime/pulse"
export PULSE_STATE_PATH="$rig/state"
export PULSE_SERVER="unix:$rig/runtime/native"
unset DBUS_SESSION_BUS_ADDRESS PULSE_SINK PULSE_SOURCE

cat >"$rig/server.pa" <<PA
load-module module-native-protocol-unix socket=$rig/runtime/native auth-anonymous=1
load-module module-null-sink sink_name=live_feed format=s16le rate=16000 channels=1
load-module module-null-sink sink_name=live_out format=s16le rate=16000 channels=1
set-default-source live_feed.monitor
set-default-sink live_out
PA
cat >"$XDG_CONFIG_HOME/alsa/asoundrc" <<ALSA
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA

# -n: none of the system's default modules (no dbus, no suspend-on-idle).
# --disable-shm: samples go over the socket; with shared memory this version
# logs spurious memfd errors.
pulseaudio -n -F "$rig/server.pa" --daemonize=no --system=no --use-pid-file=no \
  --exit-idle-time=-1 --realtime=no --high-priority=no --no-cpu-limit=yes --disable-shm=yes \
  --log-target=stderr >"$rig/server.log" 2>&1 &
server_pid=$!
rig_pids+=("$server_pid")

for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$rig/server.log" >&2
    rig_unavailable "PulseAudio did not start"
  fi
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { cat "$rig/server.log" >&2; rig_unavailable "PulseAudio did not answer"; }

# Warm-up: the keep-alive recorders, then one short recording from each
# monitor, which returns once that sink renders in short blocks.
export ZP_RIG_LATENCY_MS="${ZP_RIG_LATENCY_MS:-10}"
record=(parec --raw --format=s16le --rate=16000 --channels=1 --latency-msec="$ZP_RIG_LATENCY_MS")
for sink in live_feed live_out; do
  "${record[@]}" --device="$sink.monitor" >/dev/null 2>&1 &
  rig_pids+=("$!")
done
for sink in live_feed live_out; do
  bytes=$(timeout 10 "${record[@]}" --device="$sink.monitor" 2>/dev/null | head -c 320 | wc -c) || true
  [ "$bytes" = 320 ] || rig_unavailable "the null sink $sink gave no samples"
done

export ZP_PULSE_RIG=1
rig_run "server log" "$rig/server.log" "$@"
