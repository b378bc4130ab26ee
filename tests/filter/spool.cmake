# Raster intake into the page spool, fed by the CUPS raster writer.
add_executable(filter_test_spool ${CMAKE_CURRENT_LIST_DIR}/test_spool.cpp)
target_link_libraries(filter_test_spool PRIVATE clxfilter clx_raster_writer GTest::gtest_main)
target_compile_definitions(filter_test_spool PRIVATE ${CLX_TEST_DEFS})
gtest_discover_tests(filter_test_spool)
