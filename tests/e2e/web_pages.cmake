# The web interface in headless Chromium against a booted unit.
smsgw_add_scenario_test(web_pages_test web_pages_test.cc LIBS modemsim_client)
add_dependencies(web_pages_test pagegen formcgi pagegate boa msgcore modemd inboxd outboxd confsh
  jobdispatcher modemsim modemsim_ctl)
