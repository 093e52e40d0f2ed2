# The activity logs filed by the root's own rsyslogd.
smsgw_add_scenario_test(logging_test logging_test.cc LIBS common_quillon)
