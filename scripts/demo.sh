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
drivers=$(pgrep -d, -x modemd || true)
ps -o pid=,args= -p "$(IFS=,; echo "${pids[*]}")${drivers:+,$drivers}" | sed "s|$root|demo-root|g; s/^/  /"

# --- Show: sending -------------------------------------------------------------------
say "a web-style send to three numbers (the simulator refuses 5559002):"
modemsim_ctl "refuse 0 5559002" >/dev/null; modemsim_ctl "refuse 1 5559002" >/dev/null
modemsim_ctl "refuse 2 5559002" >/dev/null; modemsim_ctl "refuse 3 5559002" >/dev/null
echo "  frontend_request --send admin 'Hello from the demo' 5559001 5559002 5559003"
echo "  -> $(frontend_request --send admin "Hello from the demo" 5559001 5559002 5559003)"
sent_count() {
  local n=0 m
  for m in 0 1 2 3; do n=$((n + $(modemsim_ctl "sent $m" | grep -c 'to=' || true))); done
  [[ $n -ge 2 ]]
}
wait_for "the messages to leave the modems" sent_count
wait_for "the failed number in the fail log" bash -c "cat '$root'/var/log/modem*_fail.log 2>/dev/null | grep -q 5559002"
wait_for "the last number in the sent log" bash -c "cat '$root'/var/log/modem*_sent.log 2>/dev/null | grep -q 5559003"
say "what the simulated network received, per modem:"
for m in 0 1 2 3; do modemsim_ctl "sent $m" | sed "s/^/  modem $m: /"; done
say "the activity logs the web pages show:"
for f in "$root"/var/log/modem*_sent.log "$root"/var/log/modem*_fail.log; do
  [[ -s "$f" ]] && sed "s/^/  $(basename "$f"): /" "$f"
done

say "the outbox database (var/Outbox/Outbox.db), as the outbox page lists it:"
wait_for "the outbox to store the send" bash -c "sqlite3 '$root/var/Outbox/Outbox.db' 'select count(*) from outbox' 2>/dev/null | grep -qv '^0$'"
sqlite3 -header "$root/var/Outbox/Outbox.db" 'select * from outbox' | sed 's/^/  /'

# --- Show: receiving ------------------------------------------------------------------
say "an incoming message on modem 2, from +4917012345:"
echo "  modemsim_ctl deliver 2 direct 7bit +4917012345 -- Hi gateway"
modemsim_ctl "deliver 2 direct 7bit +4917012345 -- Hi gateway" >/dev/null
wait_for "the received line in modem2_recv.log" bash -c "grep -q 'Hi gateway' '$root/var/log/modem2_recv.log' 2>/dev/null"
sed "s/^/  modem2_recv.log: /" "$root/var/log/modem2_recv.log"
wait_for "the inbox to store it" bash -c "sqlite3 '$root/var/Inbox/Inbox.db' 'select count(*) from inbox' 2>/dev/null | grep -qv '^0$'"
say "the inbox database (var/Inbox/Inbox.db):"
sqlite3 -header "$root/var/Inbox/Inbox.db" 'select * from inbox' | sed 's/^/  /'

say "shown: a send expanded by msgcore, handed out by the dispatcher and sent by a driver over
      the simulated modem, with one number refused and logged; a received message read by its
      driver, passed through msgcore and stored by inboxd. Not part of the demo yet: the web
      pages and forms, the forwarder and the load balancer, which are still to be built."
if [[ $stay -eq 1 ]]; then
  say "running; press Ctrl-C to stop."
  while sleep 3600; do :; done
fi
