# The filter end to end, through a private CUPS scheduler.
add_executable(filter_test_e2e ${CMAKE_CURRENT_LIST_DIR}/test_filter_e2e.cpp)
target_include_directories(filter_test_e2e PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(filter_test_e2e PRIVATE clx_cupsd_harness clx_raster_writer GTest::gtest_main)
target_compile_definitions(filter_test_e2e PRIVATE ${CLX_TEST_DEFS}
  CLX_FILTER_PATH="$<TARGET_FILE:rastertobarcodeclx>")
add_dependencies(filter_test_e2e rastertobarcodeclx)
gtest_discover_tests(filter_test_e2e DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 600 LABELS "e2e")
