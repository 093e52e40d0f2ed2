# The crash rig of the API service: an integrator's sends over HTTP and the
# line port while the service is killed and started again.
smsgw_add_scenario_test(crash_api_test crash_api_test.cc
  LIBS smsgw_crash_rig smsgw_units password_hash Threads::Threads)
add_dependencies(crash_api_test apiservice msgcore modemd modemsim jobdispatcher inboxd outboxd)
