# Hostile-input tables against each daemon's interfaces (tests/support/hostile_inputs.h).
smsgw_add_scenario_test(hostile_modemd_test hostile_modemd_test.cc
  LIBS modemsim_client modem_link)
add_dependencies(hostile_modemd_test modemd modemsim)
smsgw_add_scenario_test(hostile_inboxd_test hostile_inboxd_test.cc LIBS modem_link)
add_dependencies(hostile_inboxd_test inboxd)
smsgw_add_scenario_test(hostile_dispatcher_test hostile_dispatcher_test.cc
  LIBS modemsim_client modem_link msgcore_core)
add_dependencies(hostile_dispatcher_test modemd modemsim msgcore jobdispatcher)
smsgw_add_scenario_test(hostile_confsh_test hostile_confsh_test.cc)
add_dependencies(hostile_confsh_test confsh)
