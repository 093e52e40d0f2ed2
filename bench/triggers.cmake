# The trigger lookup beside the inbox hand-off of the same message; a
# broadcast to 20,000 group members beside a send to "__ALL__".
smsgw_add_bench(triggers_bench triggers.cc LIBS msgcore_core)
