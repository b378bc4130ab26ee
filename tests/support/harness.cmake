# Test support: the CUPS raster writer and the private scheduler harness that
# the end-to-end tests build on, plus their own tests.

include(${CMAKE_CURRENT_LIST_DIR}/harness_lib.cmake)

# A stand-in filter that echoes its command line and copies its input.
add_executable(clx_harness_test_filter ${CMAKE_CURRENT_LIST_DIR}/harness_test_filter.cpp)

add_executable(test_support
  ${CMAKE_CURRENT_LIST_DIR}/test_harness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_raster_writer.cpp)
target_link_libraries(test_support PRIVATE clx_cupsd_harness clx_raster_writer GTest::gtest_main)
target_compile_definitions(test_support PRIVATE ${CLX_TEST_DEFS}
  CLX_HARNESS_TEST_FILTER="$<TARGET_FILE:clx_harness_test_filter>")
add_dependencies(test_support clx_harness_test_filter)
gtest_discover_tests(test_support DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 180 LABELS "support")
