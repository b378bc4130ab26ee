# Option resolution against the real libcups PPD reader.
find_package(Threads REQUIRED)
add_executable(test_options ${CMAKE_CURRENT_LIST_DIR}/test_options.cpp)
target_link_libraries(test_options PRIVATE clxcore GTest::gtest_main Threads::Threads)
target_compile_definitions(test_options PRIVATE ${CLX_TEST_DEFS})
gtest_discover_tests(test_options)
