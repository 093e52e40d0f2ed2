# pagegen against msgcore with 20,000 entries and against confsh.
smsgw_add_bench(pagegen_bench pagegen.cc LIBS pagegen_core msgcore_core smsgw_in_namespaces)
target_compile_definitions(pagegen_bench PRIVATE
  SMSGW_BUILD_DIR="${CMAKE_BINARY_DIR}" SMSGW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(pagegen_bench msgcore confsh)
