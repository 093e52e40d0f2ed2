# The configuration manager's request loop against a minimal UDP echo server.
smsgw_add_bench(confsh_bench ${CMAKE_CURRENT_LIST_DIR}/confsh.cc LIBS confsh_core Threads::Threads)
target_compile_definitions(confsh_bench PRIVATE
  CONFSH_GRAMMAR_FILE="${CMAKE_SOURCE_DIR}/confsh/overlay/etc/cmsemantics.conf")
