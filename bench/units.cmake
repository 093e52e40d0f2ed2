# The API service's send rate against msgcore's own queueing rate, and a burst
# on a master alone against five units (whole processes, the multi-unit rig).
smsgw_add_bench(units_bench units.cc LIBS smsgw_units modem_link)
add_dependencies(units_bench unit_exec spreadd apiservice msgcore modemd modemsim jobdispatcher
  inboxd outboxd)
