# The send path end to end: msgcore, the job dispatcher, UDP listeners in
# place of the modems' command ports.
smsgw_add_scenario_test(send_path_scenario_test send_path_test.cc LIBS msgcore_core)
add_dependencies(send_path_scenario_test msgcore jobdispatcher)
