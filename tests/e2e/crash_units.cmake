# The crash rig of units working together: jobs a master hands to its slave
# while the balancer, the slave's API service and the master's msgcore are
# killed and restarted.
smsgw_add_scenario_test(crash_units_test crash_units_test.cc LIBS smsgw_units modem_link)
add_dependencies(crash_units_test unit_exec spreadd apiservice msgcore modemd modemsim
  jobdispatcher inboxd outboxd)
