# The forwarder against real push servers on the loopback (a recording
# Python server), with the test in inboxd's place; and the whole road of a
# received message from the modem simulator to the customer's server.
smsgw_add_scenario_test(forwarder_scenario_test forwarder_test.cc LIBS forwarder_core modem_link)
add_dependencies(forwarder_scenario_test forwarder)
smsgw_add_scenario_test(forwarder_pipeline_test forwarder_pipeline_test.cc
  LIBS modemsim_client modem_link SQLite::SQLite3)
add_dependencies(forwarder_pipeline_test forwarder inboxd msgcore modemd modemsim jobdispatcher)
