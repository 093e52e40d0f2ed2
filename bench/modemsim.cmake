# The modem simulator: one answer in process, an AT round trip over the
# real pty, and the CPU an idle simulator of eight modems uses.
smsgw_add_bench(modemsim_bench ${CMAKE_CURRENT_LIST_DIR}/modemsim.cc LIBS modemsim_core)
target_compile_definitions(modemsim_bench PRIVATE MODEMSIM_BIN="$<TARGET_FILE:modemsim>")
add_dependencies(modemsim_bench modemsim)
