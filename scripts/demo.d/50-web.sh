# Demo step: the web interface. boa runs lighttpd on the root's port (the
# "Port" of var/config/boa.conf, 8080 here so that no privilege is needed),
# serving var/xscale with the page gate and formcgi; the factory administrator
# logs in and sends a message through the send form.
# Sourced by scripts/demo.sh after the boot (its helpers say, start, wait_for are in scope).

web_port=${SMSGW_DEMO_WEB_PORT:-8080}
printf 'Port %s\nUser nobody\nGroup nogroup\nDocumentRoot /var/xscale\nDirectoryIndex index.html\n' \
  "$web_port" >"$root/var/config/boa.conf"
start boa boa --bind 127.0.0.1
wait_for "the web server on port $web_port" bash -c "exec 3<>/dev/tcp/127.0.0.1/$web_port"

# A browser's two steps, as python3 does them: the login form, then the send form.
web_post() {
  python3 - "$web_port" "$1" <<'PY'
import sys, urllib.request
port, body = sys.argv[1], sys.argv[2]
req = urllib.request.Request(f"http://127.0.0.1:{port}/cgi-bin/formcgi", data=body.encode(),
                             headers={"Content-Type": "application/x-www-form-urlencoded"})
print(urllib.request.urlopen(req, timeout=20).read().decode("latin-1"))
PY
}
say "the web interface: log in as the factory administrator (admin / admin):"
answer=$(web_post "userid=0&fileName=index.html&userName=admin&password=admin")
echo "  formcgi answered: $answer"
web_id=$(sed -n "s/.*window.location = '\/home.html?\([0-9]*\)?0'.*/\1/p" <<<"$answer")
echo "  the session id is $web_id; the login in the system log:"
sed 's/^/    /' "$root/var/log/system.log" 2>/dev/null | grep "Logged in" || true
say "the send form, posted to /cgi-bin/formcgi, sends to 5559010:"
modemsim_ctl "clear 0" >/dev/null; modemsim_ctl "clear 1" >/dev/null
modemsim_ctl "clear 2" >/dev/null; modemsim_ctl "clear 3" >/dev/null
web_post "userid=$web_id&fileName=smsSend.html&modem=0&PriorityType=2&encType=0&smsText=Hello+from+the+web+form&smsNumbers=5559010%5E%7C%5E&smsNames=&smsGroups=" |
  sed 's/^/  formcgi answered: /'
web_sent() { for m in 0 1 2 3; do modemsim_ctl "sent $m" | grep -q 5559010 && return 0; done; return 1; }
wait_for "the web form's message to leave a modem" web_sent
for m in 0 1 2 3; do modemsim_ctl "sent $m" | { grep 5559010 || true; } | sed "s/^/  modem $m: /"; done
if [[ -f "$root/var/xscale/index.html" ]]; then
  status=$(python3 -c "import urllib.request as u; print(u.urlopen('http://127.0.0.1:$web_port/home.html?$web_id', timeout=20).status)")
  echo "  GET /home.html?$web_id -> $status"
fi

shown+=("the web interface on http://127.0.0.1:$web_port/: the factory login through formcgi and a send form that left a modem")
if [[ $stay -eq 1 ]]; then
  say "open http://127.0.0.1:$web_port/ in a browser and log in as admin with the password admin"
fi
