# The load balancer's choice of the next slave (target: under 10 us).
smsgw_add_bench(spreadd_bench spreadd.cc LIBS spreadd_core)
