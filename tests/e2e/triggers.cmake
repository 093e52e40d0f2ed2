# Triggers with the real msgcore, job dispatcher, driver and modem
# simulator, and load-balancer outcomes with the test as the load balancer.
smsgw_add_scenario_test(triggers_test triggers_test.cc
  LIBS modemsim_client modem_link msgcore_core)
add_dependencies(triggers_test modemd modemsim msgcore jobdispatcher)
