# Demo step: inboxd killed outright; messages that arrive meanwhile wait in
# the spool of received messages and are stored once it is back.
# Sourced by scripts/demo.sh after the boot.

inbox_count() { sqlite3 -cmd '.timeout 2000' "$root/var/Inbox/Inbox.db" 'select count(*) from inbox' 2>/dev/null; }
pid_of() {
  local i
  for ((i = ${#names[@]} - 1; i >= 0; i--)); do [[ ${names[i]} == "$1" ]] && { echo "${pids[i]}"; return; }; done
}
before=$(inbox_count)
victim=$(pid_of inboxd)
say "inboxd is killed (SIGKILL) and two messages arrive on modem 3 while it is down:"
{ kill -KILL "$victim" && wait "$victim"; } 2>/dev/null || true
echo "  kill -KILL $victim (inboxd)"
for text in "Sent while the inbox was down" "Also sent while it was down"; do
  modemsim_ctl "deliver 3 direct 7bit +4917077777 -- $text" >/dev/null
  wait_for "the driver to read \"$text\"" bash -c "grep -qF '$text' '$root/var/log/modem3_recv.log' 2>/dev/null"
done
wait_for "msgcore to take both over" bash -c "[[ \$(ls '$root/var/Inbox/spool' | grep -c '\\.core\$') -ge 2 ]]"
echo "  waiting in var/Inbox/spool (msgcore's hand-off to inboxd failed):"
ls "$root/var/Inbox/spool" | sed 's/^/    /'
start inboxd inboxd
wait_for "the inbox store" test -S "$root/var/run/INBOXSQL_SMS"
stored_both() { [[ $(inbox_count) -ge $((before + 2)) ]]; }
wait_for "inboxd to store both" stored_both
say "after its restart inboxd stored them from the spool ($(inbox_count) rows, $before before); the spool holds $(ls "$root/var/Inbox/spool" | wc -l) files:"
sqlite3 -cmd '.timeout 2000' "$root/var/Inbox/Inbox.db" "select modem_index, number, sms_txt from inbox where number = '+4917077777'" | sed 's/^/  /'

shown+=("inboxd killed outright: messages that arrived meanwhile waited in the spool and were stored once when it came back")
