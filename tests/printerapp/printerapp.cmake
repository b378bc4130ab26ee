# The printer application: its settings module on the shipped models, and
# the application itself running on a private port.
add_executable(printerapp_test_settings ${CMAKE_CURRENT_LIST_DIR}/test_labelsettings.cpp)
target_link_libraries(printerapp_test_settings PRIVATE clxapp GTest::gtest_main)
target_compile_definitions(printerapp_test_settings PRIVATE ${CLX_TEST_DEFS})
gtest_discover_tests(printerapp_test_settings DISCOVERY_TIMEOUT 30)
