# The send path: request expansion, the pending-job queue and their hooks.
list(APPEND msgcore_core_sources
  send_formats.cc send_files.cc send_api_status.cc send_expansion.cc
  job_queue_store.cc job_queue.cc send_path.cc)
foreach(test send_expansion_test.cc job_queue_test.cc)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${test})
    list(APPEND msgcore_extra_test_sources ${test})
  endif()
endforeach()
