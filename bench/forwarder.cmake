# The forwarder: pushing a forward file of 1,000 received messages to a local
# HTTP server beside a minimal client sending the same requests, and its
# resident memory over 10,000 pushed messages.
smsgw_add_bench(forwarder_bench forwarder.cc LIBS forwarder_core Threads::Threads)
