# Demo step: a web-style send to three numbers, one refused by the simulated network.
# Sourced by scripts/demo.sh after the boot (its helpers say, start, wait_for are in scope).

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

shown+=("a send expanded by msgcore, handed out by the dispatcher and sent by a driver over the simulated modem, with one number refused and logged")
