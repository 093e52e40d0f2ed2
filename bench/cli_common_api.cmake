# The configuration-file library against plain scans and copies.
smsgw_add_bench(cli_common_api_bench ${CMAKE_CURRENT_LIST_DIR}/cli_common_api.cc LIBS cm)
