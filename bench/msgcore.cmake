# msgcore: the address book in process, and the daemon as a whole process.
smsgw_add_bench(msgcore_book_bench msgcore_book.cc LIBS msgcore_core)
smsgw_add_bench(msgcore_daemon_bench msgcore_daemon.cc LIBS msgcore_core smsgw_in_namespaces)
target_compile_definitions(msgcore_daemon_bench PRIVATE
  SMSGW_BUILD_DIR="${CMAKE_BINARY_DIR}" SMSGW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(msgcore_daemon_bench msgcore)
