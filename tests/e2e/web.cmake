# The web side against recording servers and through the real web server.
smsgw_add_scenario_test(web_requests_scenario_test web_requests_test.cc LIBS cgi_common_api)
smsgw_add_scenario_test(web_server_scenario_test web_server_test.cc
  LIBS cgi_common_api modemsim_client)
add_dependencies(web_server_scenario_test boa pagegate formcgi msgcore jobdispatcher modemsim modemd)
