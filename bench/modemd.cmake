# The modem driver as a process against the modem simulator: the time per
# message against the pauses of the dialogue, eight drivers against one,
# and the CPU of an idle driver. Runs itself inside fresh namespaces, as
# the scenarios do, for the real ports and shared-memory keys.
smsgw_add_bench(modemd_bench ${CMAKE_CURRENT_LIST_DIR}/modemd.cc
  LIBS smsgw_harness modemsim_client modem_link)
target_compile_definitions(modemd_bench PRIVATE
  SMSGW_NAMESPACE_WRAPPER="${SMSGW_SCENARIO_WRAPPER}")
add_dependencies(modemd_bench modemd modemsim)
