# The configuration manager with its shipped grammar and the factory files.
smsgw_add_scenario_test(confsh_test confsh_test.cc LIBS common_quillon password_hash)
add_dependencies(confsh_test confsh)
