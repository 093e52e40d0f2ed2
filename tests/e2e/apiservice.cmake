# The API service in front of msgcore, and api_stats_cleanup.
smsgw_add_scenario_test(apiservice_scenario_test apiservice_test.cc
  LIBS smsgw_units modem_link password_hash)
add_dependencies(apiservice_scenario_test apiservice api_stats_cleanup msgcore)
