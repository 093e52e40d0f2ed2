#!/usr/bin/env bash
# Runs a command in fresh network, IPC, PID and mount namespaces with the
# loopback interface up, so that a scenario may use the appliance's real
# ports, System V keys and process names beside other scenarios. As root the
# namespaces are made directly; otherwise through a user namespace. When
# the wrapper is killed (a test timeout), everything in the namespaces dies
# with it.
set -euo pipefail
user_ns=()
[[ $(id -u) -eq 0 ]] || user_ns=(--map-root-user)
exec unshare --net --ipc --pid --mount --fork --mount-proc --kill-child "${user_ns[@]}" -- \
  bash -c 'ip link set lo up && exec "$@"' scenario "$@"
