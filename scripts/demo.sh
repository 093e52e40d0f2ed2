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

# stop_pid PID: SIGTERM, then SIGKILL after 5 s.
stop_pid() {
  kill -TERM "$1" 2>/dev/null || return 1
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Stops what start() started, last first, and the children each leaves
# behind (msgcore does not stop its modem drivers when it ends).
stop_all() {
  local i pid child children name
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    children=$(pgrep -P "$pid" || true)
    stop_pid "$pid" || continue
    echo "demo: stopped ${names[i]}"
    for child in $children; do
      name=$(ps -o comm= -p "$child" 2>/dev/null) || continue
      stop_pid "$child" && echo "demo: stopped $name (pid $child), left by ${names[i]}"
    done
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
# The modems' pauses (seconds each at the unit) run ten times faster here.
export SMSGW_TIME_SCALE=${SMSGW_TIME_SCALE:-0.1}
export PATH=$root/bin:$root/sbin:$PATH
warn_taken_ports
say "appliance root at $root (programs in bin/ and sbin/, logs in var/log/)"

# --- Boot ----------------------------------------------------------------------
# A four-modem unit. The order is the unit's own: the logger, the job
# dispatcher holding LD_FIFO open, the stores bound before messages arrive,
# the configuration manager, the modems, then msgcore, which starts one
# driver per enabled modem.
echo "MX-4GSM" >"$root/var/run/model-no"
start rsyslogd "$top/platform/rsyslog/start_rsyslogd.sh" "$root"
wait_for "the system logger" test -S "$root/dev/log"
start jobdispatcher jobdispatcher --trace /var/run/dispatch.trace
wait_for "the job dispatcher's LD_FIFO" test -p "$root/var/run/LD_FIFO"
start inboxd inboxd
start outboxd outboxd
wait_for "the inbox store" test -S "$root/var/run/INBOXSQL_SMS"
wait_for "the outbox store" test -S "$root/var/run/SQL_SMS"
start confsh confsh
start modemsim modemsim --modems 4 --numbers 5550100,5550101,5550102,5550103
wait_for "the modem simulator" modemsim_ctl ping >/dev/null
start msgcore msgcore
wait_for "msgcore's front-end port" bash -c 'frontend_request "get-sms total-entries phone_book^|^" >/dev/null 2>&1'
# A driver is ready once it has raised its modem's flag in the pid file.
drivers_up() { [[ $(grep -ao '/dev/ttyMU1[a-h]' "$root/var/run/modemd_pid_file" 2>/dev/null | wc -l) -ge 4 ]]; }
wait_for "the four modem drivers" drivers_up
say "booted: rsyslogd, jobdispatcher, inboxd, outboxd, confsh, modemsim (4 modems), msgcore and its drivers:"
# This demo's drivers only: the children of its msgcore.
drivers=$(pgrep -d, -x -P "${pids[${#pids[@]}-1]}" modemd || true)
ps -o pid=,args= -p "$(IFS=,; echo "${pids[*]}")${drivers:+,$drivers}" | sed "s|$root|demo-root|g; s/^/  /"

# --- Show: one step a file -------------------------------------------------------
# Each scripts/demo.d/NN-<what>.sh shows one capability, in the order of its
# number, and adds a line to "shown" for the summary.
shown=()
for step in "$top"/scripts/demo.d/[0-9]*.sh; do
  # shellcheck source=/dev/null
  source "$step"
done

say "shown:"
for line in "${shown[@]}"; do echo "  - $line"; done
if [[ $stay -eq 1 ]]; then
  say "running; press Ctrl-C to stop."
  while sleep 3600; do :; done
fi
