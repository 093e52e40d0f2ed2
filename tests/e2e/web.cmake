# The web side against recording servers and through the real web server.
smsgw_add_scenario_test(web_requests_scenario_test web_requests_test.cc LIBS cgi_common_api)
