# The inbox store: storing into a large database, listing its last page,
# and fetching 1,000 unread messages, each beside the same work done
# directly with SQLite.
smsgw_add_bench(stores_bench stores.cc LIBS inboxd_core SQLite::SQLite3 Threads::Threads)
