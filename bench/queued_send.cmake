# A send queued by a whole msgcore against a durable SQLite insert from a
# plain client, same run, same file system (beside send_path's in-process
# queue figures).
smsgw_add_bench(queued_send_bench queued_send.cc LIBS smsgw_harness msgcore_core modem_link)
add_dependencies(queued_send_bench msgcore)
