#!/usr/bin/env bash
# Installs what is missing, builds, and boots the simulated appliance under
# demo-root/ in the checkout, then shows what it does. Every run starts from
# a fresh root; everything it starts is stopped when it ends (Ctrl-C too).
#
#   scripts/demo.sh          boot, show, stop
#   scripts/demo.sh --stay   boot, show, and keep running until Ctrl-C
#
# It runs on the host as the calling user, with the appliance's real ports
# on 127.0.0.1: a second demo (or anything else on those ports) at the same
# time gets in its way, and the demo says so before it starts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${SMSGW_BUILD_DIR:-$top/build}
root=$top/demo-root
stay=0
case "${1:-}" in
  "") ;;
  --stay) stay=1 ;;
  -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: scripts/demo.sh [--stay]" >&2; exit 2 ;;
esac

say() { printf '\ndemo: %s\n' "$*"; }

# --- Processes: one start line per program ---------------------------------
pids=()
names=()

# start NAME COMMAND...: runs COMMAND in the background with the root's
# environment, its output in demo-root/var/tmp/demo-NAME.log.
start() {
  local name=$1
  shift
  "$@" >"$root/var/tmp/demo-$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
  echo "demo: started $name (pid $!)"
}

# Stops what start() started, last first: SIGTERM, then SIGKILL after 5 s.
stop_all() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "demo: stopped ${names[i]}"
  done
  pids=()
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# wait_for DESCRIPTION TEST...: polls the test for up to 20 s.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 200); do "$@" && return 0; sleep 0.1; done
  echo "demo: gave up waiting for $what" >&2
  return 1
}

# A logger left running by an earlier demo that was killed outright holds
# the old root: end it (it is ours: its command line names this root).
stop_stale_logger() {
  local pidfile=$root/var/run/rsyslogd.pid pid
  [[ -f "$pidfile" ]] || return 0
  pid=$(<"$pidfile")
  if [[ "$pid" =~ ^[0-9]+$ ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$root/"; then
    echo "demo: stopping the logger of an earlier demo (pid $pid)"
    kill -TERM "$pid" 2>/dev/null || true
    wait_for "the earlier logger to stop" bash -c "! kill -0 $pid 2>/dev/null"
  fi
}

warn_taken_ports() {
  local taken
  taken=$(ss -Hlun 2>/dev/null | awk '{print $4}' |
          grep -E ':(20205|20207|20208|32000|4040[3-9]|40411)$' || true)
  [[ -z "$taken" ]] && return 0
  echo "demo: warning: appliance ports already in use on this machine: $(echo $taken)"
  echo "demo:          (another demo running?) the daemons that need them will fail to bind."
}

# --- Build and root -----------------------------------------------------------
"$top/scripts/setup.sh"
SMSGW_BUILD_DIR=$build "$top/scripts/build.sh"

longest="$root/var/run/TEMP_UNIXSOCKETHTTP"
if (( ${#longest} >= 108 )); then
  echo "demo: the checkout path is too long for the appliance's sockets ($longest); move it" >&2
  exit 1
fi
stop_stale_logger
rm -rf "$root"
"$top/scripts/make_root.sh" "$root" "$build"
export SMSGW_ROOT=$root
export SMSGW_TIME_SCALE=${SMSGW_TIME_SCALE:-1}
export PATH=$root/bin:$root/sbin:$PATH
warn_taken_ports
say "appliance root at $root (programs in bin/ and sbin/, logs in var/log/)"

# --- Boot ----------------------------------------------------------------------
start rsyslogd "$top/platform/rsyslog/start_rsyslogd.sh" "$root"
wait_for "the system logger" test -S "$root/dev/log"
# The daemons of the appliance join here, one start line each, as they are
# built.

# --- Show ----------------------------------------------------------------------
say "the system logger files each program's lines by identity and tag."
say "writing one line per identity and tag, as the programs write them:"
show_line() {
  echo "  log_line $*"
  log_line "$@"
}
show_line modem sentlog 5551001 "Hello from modem 0"
show_line modemd3-modem sentlog 5551003 "Hello from modem 3"
show_line modemd3-modem recvlog 5552003 "A reply to modem 3"
show_line modemd7-modem faillog 5553007 "Could not send on modem 7"
show_line modemd1-modem livelog SEND "AT+CSQ"
show_line recvapi faillog 5554000 "Push to the customer server failed"
show_line recvapi livelog SEND "POST /inbox"
show_line lb lblog "Job handed to slave 2"
show_line boa system "[admin] : Logged in"
for f in modem0_sent modem3_sent modem3_recv modem7_fail modem1_live recv_api_fail \
         recv_api_live spreadd_live system; do
  wait_for "var/log/$f.log" test -s "$root/var/log/$f.log"
done

say "the log files that the web pages read:"
for f in "$root"/var/log/*.log; do
  printf '\n== var/log/%s\n' "$(basename "$f")"
  cat "$f"
done

say "shown: a real rsyslogd with the shipped rules (platform/rsyslog/) filing the lines."
say "not yet shown: sending and receiving messages; the appliance's daemons join this demo as they are built."
if [[ $stay -eq 1 ]]; then
  say "running; press Ctrl-C to stop."
  while sleep 3600; do :; done
fi
