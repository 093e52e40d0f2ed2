# Demo step: a modem driver killed outright in the middle of a burst of sends;
# msgcore starts a new one, which carries on where the old one stopped.
# Sourced by scripts/demo.sh after the boot.

say "a burst of 8 web sends to 3 numbers each; the driver of modem 1 is killed (SIGKILL) while it sends:"
for i in 0 1 2 3 4 5 6 7; do
  frontend_request --send admin "Crash demo $i" "77000${i}0" "77000${i}1" "77000${i}2" >/dev/null
done
echo "  8 sends handed to msgcore"

# The numbers of the burst that went out, one line each time the network got one.
crash_sent() {
  for m in 0 1 2 3; do
    modemsim_ctl "sent $m" | grep 'Crash demo' | sed -n 's/.*to=\([0-9]*\).*/\1/p'
  done
}
driver_of_modem1() {
  local core="" i p
  for ((i = 0; i < ${#names[@]}; i++)); do [[ ${names[i]} == msgcore ]] && core=${pids[i]}; done
  for p in $(pgrep -x -P "$core" modemd); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q '/dev/ttyMU1b' && echo "$p"
  done
  return 0
}
wait_for "modem 1 to send a text of the burst" bash -c "modemsim_ctl 'sent 1' | grep -q 'Crash demo'"
victim=$(driver_of_modem1)
kill -KILL "$victim"
echo "  kill -KILL $victim (the driver of modem 1)"
new_driver() { local p; p=$(driver_of_modem1); [[ -n "$p" && "$p" != "$victim" ]]; }
wait_for "msgcore to start a new driver for modem 1" new_driver
echo "  msgcore started a new driver: pid $(driver_of_modem1)"
all_sent() { [[ $(crash_sent | sort -u | wc -l) -ge 24 ]]; }
wait_for "every number of the burst to go out" all_sent
twice=$(crash_sent | sort | uniq -d | wc -l)
say "what the simulated network got of the burst: $(crash_sent | sort -u | wc -l) of 24 numbers, $twice of them twice"
echo "  (a number goes out twice only when the modem had confirmed it just before the driver died)"
crash_sent | sort | uniq -c | awk '{printf "%s%s x%d", (NR % 6 == 1 ? "  " : "   "), $2, $1}
                                   NR % 6 == 0 {print ""} END {if (NR % 6) print ""}'

shown+=("a driver killed outright in the middle of a burst: msgcore starts a new one, which resumes the job, and every number goes out")
