# Demo step: units working together. A master whose one modem falls behind
# hands jobs to its slave(s); every message is sent once, and the master's
# status records and outbox say which slave took it. The units run in
# namespaces of their own (tests/support/units.h), beside the demo's unit.
# DEMO_UNITS=N (2 to 5) sets how many units take part.
# Sourced by scripts/demo.sh after the boot (its helpers say and wait_for are in scope).

say "units working together: a master hands jobs to $(( ${DEMO_UNITS:-2} - 1 )) slave(s) (tests/support/units_demo):"
if "$top/tests/support/in_namespaces.sh" "$build/tests/units_demo" --units "${DEMO_UNITS:-2}"; then
  shown+=("a master under load handing jobs to its slave unit over the send interface, each message sent once, its status records and outbox naming the slave")
  shown+=("the master's load balancer killed outright with a job in hand and started again: its successor finished the job and no message of the burst was lost")
  shown+=("an integrator's send while the master's msgcore was down refused at once with no job file left behind, and taken again once msgcore was back")
else
  echo "  (the units did not run: they need network, IPC and PID namespaces)"
fi
