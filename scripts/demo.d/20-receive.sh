# Demo step: an incoming message read by its driver and stored in the inbox.
# Sourced by scripts/demo.sh after the boot.

say "an incoming message on modem 2, from +4917012345:"
echo "  modemsim_ctl deliver 2 direct 7bit +4917012345 -- Hi gateway"
modemsim_ctl "deliver 2 direct 7bit +4917012345 -- Hi gateway" >/dev/null
wait_for "the received line in modem2_recv.log" bash -c "grep -q 'Hi gateway' '$root/var/log/modem2_recv.log' 2>/dev/null"
sed "s/^/  modem2_recv.log: /" "$root/var/log/modem2_recv.log"
wait_for "the inbox to store it" bash -c "sqlite3 '$root/var/Inbox/Inbox.db' 'select count(*) from inbox' 2>/dev/null | grep -qv '^0$'"
say "the inbox database (var/Inbox/Inbox.db):"
sqlite3 -header "$root/var/Inbox/Inbox.db" 'select * from inbox' | sed 's/^/  /'

shown+=("a received message read by its driver, passed through msgcore and stored by inboxd")
