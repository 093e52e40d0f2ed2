# Demo step: forwarding switched on to a small HTTP server on the loopback;
# the next incoming message is pushed to it, and the demo shows the request
# that server received. Sourced by scripts/demo.sh after the boot.

push_port=8088
push_dir=$root/var/tmp/push-server
mkdir -p "$push_dir"
# The customer's server: python3's http.server with a handler that keeps
# each request as it came (request line, headers, body) and the XML it
# carries, and answers 200.
push_server_code='
import sys, urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer
port, out = int(sys.argv[1]), sys.argv[2]
class Recorder(BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        raw = (self.requestline + "\r\n" + str(self.headers).replace("\n", "\r\n")).encode() + body
        open(out + "/request", "wb").write(raw)
        xml = urllib.parse.unquote_to_bytes(body.split(b"XMLDATA=", 1)[-1].strip())
        open(out + "/message.xml", "wb").write(xml)
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
HTTPServer(("127.0.0.1", port), Recorder).serve_forever()
'
start push-server python3 -c "$push_server_code" "$push_port" "$push_dir"
wait_for "the push server" bash -c "ss -Hltn 2>/dev/null | grep -q ':$push_port '"

# The configuration manager takes the server's settings (UDP 32000, one
# command a datagram, one reply).
confsh_cmd() {
  python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5)
s.sendto(sys.argv[1].encode() + b"\0", ("127.0.0.1", 32000))
print(s.recv(1024).split(b"\0")[0].decode())' "$1"
}
say "forwarding to the HTTP server on 127.0.0.1:$push_port:"
for cmd in "set recv-api hostname 127.0.0.1" "set recv-api port $push_port" \
           "set recv-api info default-page sms.cgi"; do
  echo "  confsh: $cmd -> $(confsh_cmd "$cmd")"
done
echo "  frontend_request 'set-sms-http set-sms-status enable ' -> $(frontend_request 'set-sms-http set-sms-status enable ')"
# msgcore starts the forwarder detached; it is this root's when its
# environment names the root. The demo stops it with the rest.
our_forwarder() {
  local pid
  for pid in $(pgrep -x forwarder); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "SMSGW_ROOT=$root" && echo "$pid"
  done
}
forwarder_up() { [[ -n "$(our_forwarder)" ]]; }
wait_for "msgcore to start the forwarder" forwarder_up
pids+=($(our_forwarder))
names+=(forwarder)

say "an incoming message on modem 3, from +4915112345:"
echo "  modemsim_ctl deliver 3 direct 7bit +4915112345 -- Pushed <to> you & me"
modemsim_ctl "deliver 3 direct 7bit +4915112345 -- Pushed <to> you & me" >/dev/null
wait_for "the push server to receive it" test -s "$push_dir/message.xml"
say "the request the push server received (the body is the URL-encoded XML):"
sed 's/^/  /' "$push_dir/request"; echo
say "the XML it carries, decoded:"
sed 's/^/  /' "$push_dir/message.xml"
wait_for "the inbox to mark it delivered" bash -c "sqlite3 '$root/var/Inbox/Inbox.db' \"select status from inbox where sms_txt like 'Pushed%'\" 2>/dev/null | grep -q '^1$'"
say "the forwarder's live log (var/log/recv_api_live.log), first lines:"
head -4 "$root/var/log/recv_api_live.log" | sed 's/^/  /'

shown+=("a received message pushed by the forwarder to the customer's HTTP server, and marked delivered once the server said OK")
