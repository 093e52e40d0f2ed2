# Salted password hashes (libcrypt), shared by the configuration manager and
# the web login.
if(NOT TARGET password_hash)
  add_library(password_hash STATIC ${CMAKE_CURRENT_LIST_DIR}/password_hash.cc)
  target_link_libraries(password_hash PUBLIC crypt)
endif()
