# spreadd as a whole program against a scripted msgcore and scripted slaves.
smsgw_add_scenario_test(spreadd_scenario_test spreadd_test.cc LIBS modem_link Threads::Threads)
add_dependencies(spreadd_scenario_test spreadd)
