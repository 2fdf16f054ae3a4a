# The TCP proxy of the tests and the benchmark (support/proxy.h): a library
# of its own, with no dependency on the programs, that both link.
if(NOT TARGET gridora_proxy)
  find_package(Threads REQUIRED)
  add_library(gridora_proxy STATIC ${CMAKE_CURRENT_LIST_DIR}/proxy.cpp)
  target_include_directories(gridora_proxy PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(gridora_proxy PUBLIC Threads::Threads)
endif()
