# The web side: form posts through lighttpd, and cli_set_parameter round trips.
smsgw_add_bench(web_min_cgi ${CMAKE_CURRENT_LIST_DIR}/web_min_cgi.cc)
smsgw_add_bench(web_bench ${CMAKE_CURRENT_LIST_DIR}/web.cc LIBS cgi_common_api smsgw_harness)
target_compile_definitions(web_bench PRIVATE
  SMSGW_BUILD_DIR="${CMAKE_BINARY_DIR}" SMSGW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(web_bench web_min_cgi boa pagegate formcgi)
