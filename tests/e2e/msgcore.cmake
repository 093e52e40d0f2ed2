# msgcore with its sockets, files and (stand-in) modem drivers.
smsgw_add_scenario_test(msgcore_scenario_test msgcore_test.cc LIBS msgcore_core)
add_dependencies(msgcore_scenario_test msgcore msgcore_fake_modemd)
