# msgcore's outbox hand-off to a store that stops reading (SIGSTOP) or is
# killed while stopped: no send waits, every send gets one row.
smsgw_add_scenario_test(outbox_handoff_test outbox_handoff_test.cc LIBS smsgw_crash_rig)
add_dependencies(outbox_handoff_test msgcore modemd modemsim jobdispatcher inboxd outboxd)
