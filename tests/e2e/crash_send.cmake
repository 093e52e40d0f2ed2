# A burst of web sends on a whole four-modem unit while its drivers, msgcore
# and outboxd are killed and brought back, and the same burst through a power
# cut: nothing lost, each run prints its figures.
smsgw_add_scenario_test(crash_send_test crash_send_test.cc LIBS smsgw_crash_rig msgcore_core)
add_dependencies(crash_send_test msgcore modemd modemsim jobdispatcher inboxd outboxd)
