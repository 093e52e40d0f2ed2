# Demo step: the pages of the web interface, filled in by pagegen. The
# session of the web step (50-web.sh) asks for the inbox page of modem 3,
# which lists the message of the receive step, and for the outbox page.
# Sourced by scripts/demo.sh after the boot (its helpers say, start, wait_for are in scope).

web_page() {
  python3 -c "import sys, urllib.request as u; sys.stdout.write(u.urlopen(sys.argv[1], timeout=20).read().decode('latin-1'))" \
    "http://127.0.0.1:$web_port/$1"
}
say "the inbox page of modem 3 (/smsInbox.html?$web_id&1&3), its table as text:"
web_page "smsInbox.html?$web_id&1&3" | sed -n '/<table class="list" id="inbox">/,/<\/table>/p' |
  sed -e 's/<[^>]*>/ /g' -e 's/  */ /g' -e '/^ *$/d' -e 's/^/  /'
say "the outbox page (/smsSent.html?$web_id&1), its table as text:"
web_page "smsSent.html?$web_id&1" | sed -n '/<table class="list" id="outbox">/,/<\/table>/p' |
  sed -e 's/<[^>]*>/ /g' -e 's/  */ /g' -e '/^ *$/d' -e 's/^/  /'
echo "  the whole interface: http://127.0.0.1:$web_port/login.html (admin / admin)"

shown+=("the web pages filled in by pagegen: the inbox and outbox pages of the logged-in administrator, the interface at http://127.0.0.1:$web_port/")
