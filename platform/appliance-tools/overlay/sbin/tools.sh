#!/bin/sh
# Stand-in for the appliance's tools script (reboot, ping, traceroute): records its call ("name args" appended to
# $SMSGW_ROOT/var/run/standin-calls.log).
printf '%s\n' "$(basename "$0") $*" >> "${SMSGW_ROOT}/var/run/standin-calls.log"
exit 0
