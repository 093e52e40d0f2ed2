# The configuration-file library against plain scans and copies.
if(TARGET cm)
  smsgw_add_bench(cli_common_api_bench ${CMAKE_CURRENT_LIST_DIR}/cli_common_api.cc LIBS cm)
endif()
