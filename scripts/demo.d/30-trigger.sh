# Demo step: an incoming "ALARM ..." message fires a broadcast trigger to a
# group, and the stored message leaves the modems for every member and the
# sender. Sourced by scripts/demo.sh after the boot.

say "a group 'oncall' of two contacts and a broadcast trigger ALARM to it, through msgcore's front-end requests:"
for r in "add-sms phone_book Dana^|^5557001^|^night shift^|^" \
         "add-sms phone_book Eli^|^5557002^|^^|^" \
         "add-sms groups oncall^|^Dana^|^5557001^|^Eli^|^5557002^|^" \
         "add-sms trigger sms enc=0^|^3^|^ALARM^|^Fire alarm in hall 2, please come^|^oncall]|[^|^NO^|^[null]]|[^|^"; do
  echo "  frontend_request '$r' -> $(frontend_request "$r")"
done
echo "  the list msgcore keeps (var/config/trigger_broadcast_tmp):"
echo "    $(cat "$root/var/config/trigger_broadcast_tmp")"

trigger_sent_before=0
for m in 0 1 2 3; do
  trigger_sent_before=$((trigger_sent_before + $(modemsim_ctl "sent $m" | grep -c 'to=' || true)))
done
say "an incoming message on modem 1 from +4917099999: ALARM:hall 2"
echo "  modemsim_ctl deliver 1 direct 7bit +4917099999 -- ALARM:hall 2"
modemsim_ctl "deliver 1 direct 7bit +4917099999 -- ALARM:hall 2" >/dev/null
trigger_sent_all() {
  local n=0 m
  for m in 0 1 2 3; do n=$((n + $(modemsim_ctl "sent $m" | grep -c 'to=' || true))); done
  [[ $n -ge $((trigger_sent_before + 3)) ]]
}
wait_for "the broadcast to leave the modems" trigger_sent_all
say "the dispatcher got the broadcast job:"
grep 'ISABROADCASTTRIGGER' "$root/var/run/dispatch.trace" | sed 's/^/  /'
say "what the simulated network received for it:"
for m in 0 1 2 3; do
  { modemsim_ctl "sent $m" | grep 'Fire alarm' || true; } | sed "s/^/  modem $m: /"
done
say "trigger counters (var/run/trig_stat: broadcasts, actions):"
echo "  $(od -An -tu4 "$root/var/run/trig_stat")"

shown+=("an incoming ALARM message firing a broadcast trigger: the stored message sent to the group's members and the sender")
