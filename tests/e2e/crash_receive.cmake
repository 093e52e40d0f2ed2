# The crash rig of the receive path: a burst of incoming messages while
# inboxd and msgcore are killed and restarted, and a power cut.
smsgw_add_scenario_test(crash_receive_test crash_receive_test.cc LIBS smsgw_crash_rig modem_link)
add_dependencies(crash_receive_test modemd modemsim msgcore jobdispatcher inboxd outboxd)
