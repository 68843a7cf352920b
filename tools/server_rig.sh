# What the private sound-server rigs (realtime/tests/pulse_rig.sh,
# plugins/tests/pipewire_rig.sh) share; sourced, after the rig sets
# RIG_NAME (its name in messages), RIG_NEEDED_BY (what CI must run) and
# RIG_SKIPPED (what does not run without the server):
#   rig_unavailable REASON  a SKIP line and exit 77 (CTest's skip code),
#                           except under CI, where it is a failure
#   rig_require TOOL...     rig_unavailable for the first one not installed
#   rig_start PREFIX        $rig, a new temporary folder with home, runtime,
#                           state and config in it, which HOME and the XDG
#                           folders name (never the user's); on exit every
#                           process in rig_pids is stopped, the last first,
#                           and the folder removed
#   rig_run WHAT LOG COMMAND [ARGS...]
#                           runs COMMAND and exits with its status; when it
#                           fails, LOG's last 40 lines under "RIG_NAME: WHAT:"

SKIP_STATUS=77

rig_unavailable() {
  if [ -n "${CI:-}" ]; then
    echo "$RIG_NAME: $1; CI must run $RIG_NEEDED_BY" >&2
    exit 1
  fi
  echo "SKIP: $1: $RIG_SKIPPED do not run"
  exit "$SKIP_STATUS"
}

rig_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || rig_unavailable "$tool is not installed"
  done
}

rig_pids=()
rig_stop() {
  local i
  for ((i = ${#rig_pids[@]} - 1; i >= 0; i--)); do
    kill "${rig_pids[i]}" 2>/dev/null || true
    wait "${rig_pids[i]}" 2>/dev/null || true
  done
  rm -rf "$rig"
}

rig_start() {
  rig=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap rig_stop EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  mkdir -p "$rig/home" "$rig/runtime" "$rig/state" "$rig/config"
  chmod 700 "$rig" "$rig/runtime"
  export HOME="$rig/home"
  export XDG_RUNTIME_DIR="$rig/runtime"
  export XDG_STATE_HOME="$rig/state"
  export XDG_CONFIG_HOME="$rig/config"
}

rig_run() {
  local what=$1 log=$2
  shift 2
  local status=0
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$RIG_NAME: $what:" >&2
    tail -n 40 "$log" >&2
  fi
  exit "$status"
}
