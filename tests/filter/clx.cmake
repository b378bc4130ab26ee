# Filter output channel, log and CLX command emitters.
find_package(Threads REQUIRED)

foreach(clx_test test_output test_clx)
  add_executable(filter_${clx_test} ${CMAKE_CURRENT_LIST_DIR}/${clx_test}.cpp)
  target_link_libraries(filter_${clx_test} PRIVATE clxfilter GTest::gtest_main Threads::Threads)
  target_compile_definitions(filter_${clx_test} PRIVATE ${CLX_TEST_DEFS})
  gtest_discover_tests(filter_${clx_test})
endforeach()
