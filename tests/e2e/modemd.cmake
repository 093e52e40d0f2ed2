# The modem driver against the modem simulator, with the test in the place
# of msgcore and the job dispatcher, and the whole send path with the real
# msgcore and dispatcher.
smsgw_add_scenario_test(modemd_scenario_test modemd_driver_test.cc
  LIBS modemsim_client modem_link)
add_dependencies(modemd_scenario_test modemd modemsim)
smsgw_add_scenario_test(modemd_pipeline_test modemd_pipeline_test.cc
  LIBS modemsim_client modem_link msgcore_core)
add_dependencies(modemd_pipeline_test modemd modemsim msgcore jobdispatcher)
smsgw_add_scenario_test(modemd_units_test modemd_units_test.cc
  LIBS modemsim_client modem_link)
add_dependencies(modemd_units_test modemd modemsim)
