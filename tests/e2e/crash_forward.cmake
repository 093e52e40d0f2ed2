# The crash rig of the receive forwarder: a burst of incoming messages
# pushed to a recording HTTP server while the forwarder and inboxd are
# killed and restarted.
smsgw_add_scenario_test(crash_forward_test crash_forward_test.cc LIBS smsgw_crash_rig modem_link)
add_dependencies(crash_forward_test forwarder modemd modemsim msgcore jobdispatcher inboxd outboxd)
