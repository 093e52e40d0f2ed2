#!/usr/bin/env bash
# start_rsyslogd.sh ROOT
# Runs the appliance's system logger for a root in the foreground (the
# caller backgrounds it and stops it with SIGTERM): listens on ROOT/dev/log
# only, keeps its pid file and work files under ROOT/var/run, writes the
# logs under ROOT/var/log. An empty ROOT runs it for the unit itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -eq 1 ]] || { echo "usage: start_rsyslogd.sh ROOT" >&2; exit 2; }
root=${1%/}
if [[ -n "$root" ]]; then
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
fi
case "$root" in
  *[\"\\%\$]*) echo "start_rsyslogd.sh: unusable characters in root $root" >&2; exit 2 ;;
esac
mkdir -p "$root/var/run/rsyslog" "$root/var/log" "$root/dev"
conf="$root/var/run/rsyslog/rsyslog.conf"
template=$(<"$here/rsyslog.conf.in")
printf '%s\n' "${template//@ROOT@/$root}" > "$conf.tmp"
mv "$conf.tmp" "$conf"
exec rsyslogd -n -f "$conf" -i "$root/var/run/rsyslogd.pid"
