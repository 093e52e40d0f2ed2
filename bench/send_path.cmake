# Expansion of a send to the whole address book against plain writes of its
# files; queue-and-take cycles against the same SQL run directly.
smsgw_add_bench(send_path_bench send_path.cc LIBS msgcore_core)
