# The inbox and outbox stores through their sockets.
smsgw_add_scenario_test(stores_test stores_test.cc
  LIBS inboxd_core outboxd_core SQLite::SQLite3 Threads::Threads)
