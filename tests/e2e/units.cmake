# Whole units side by side (a master and its slaves), each in namespaces of
# its own, joined by a bridge in the test's namespace.
smsgw_add_scenario_test(units_scenario_test units_test.cc LIBS smsgw_units modem_link)
add_dependencies(units_scenario_test unit_exec spreadd apiservice msgcore modemd modemsim
  jobdispatcher inboxd outboxd)
