# The printer application: its settings module on the shipped models, and
# the application itself running on a private port.
add_executable(printerapp_test_settings ${CMAKE_CURRENT_LIST_DIR}/test_labelsettings.cpp)
target_link_libraries(printerapp_test_settings PRIVATE clxapp GTest::gtest_main)
target_compile_definitions(printerapp_test_settings PRIVATE ${CLX_TEST_DEFS})
gtest_discover_tests(printerapp_test_settings DISCOVERY_TIMEOUT 30)

add_executable(printerapp_test_rasterjob ${CMAKE_CURRENT_LIST_DIR}/test_rasterjob.cpp)
target_link_libraries(printerapp_test_rasterjob PRIVATE clxapp GTest::gtest_main)
gtest_discover_tests(printerapp_test_rasterjob DISCOVERY_TIMEOUT 30)

add_library(clx_app_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/app_harness.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/app_files.cpp)
find_package(ZLIB REQUIRED)
target_include_directories(clx_app_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR}
                           ${CMAKE_CURRENT_LIST_DIR}/../support ${CUPS_INCLUDE_DIR})
target_link_libraries(clx_app_harness PUBLIC ${CLX_CUPS_LIBRARY} ZLIB::ZLIB)
target_compile_definitions(clx_app_harness PRIVATE CLX_APP_PATH="$<TARGET_FILE:clx-printer-app>")

add_executable(printerapp_test_app ${CMAKE_CURRENT_LIST_DIR}/test_app.cpp)
target_link_libraries(printerapp_test_app PRIVATE clx_app_harness GTest::gtest_main)
execute_process(COMMAND cups-config --datadir OUTPUT_VARIABLE CLX_CUPS_DATA OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT CLX_CUPS_DATA)
  set(CLX_CUPS_DATA /usr/share/cups)
endif()
target_compile_definitions(printerapp_test_app PRIVATE CLX_IPPTOOL_DIR="${CLX_CUPS_DATA}/ipptool")
add_dependencies(printerapp_test_app clx-printer-app)
# Each test runs the application alone: several PAPPL servers starting at
# once on this machine have made one of them die.
gtest_discover_tests(printerapp_test_app DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 600 LABELS "e2e"
                     RUN_SERIAL TRUE)

add_executable(printerapp_test_cupsd ${CMAKE_CURRENT_LIST_DIR}/test_app_cupsd.cpp)
target_link_libraries(printerapp_test_cupsd PRIVATE clx_app_harness clx_cupsd_harness clxapp
                                                    GTest::gtest_main)
target_compile_definitions(printerapp_test_cupsd PRIVATE ${CLX_TEST_DEFS}
  CLX_FILTER_PATH="$<TARGET_FILE:rastertobarcodeclx>")
add_dependencies(printerapp_test_cupsd clx-printer-app rastertobarcodeclx)
gtest_discover_tests(printerapp_test_cupsd DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 600 LABELS "e2e")

# GCC 12 warns of uninitialised members inside libstdc++'s std::regex when the
# sanitizers are on; the warning is about the library's own code.
target_compile_options(printerapp_test_app PRIVATE -Wno-maybe-uninitialized)
target_compile_options(printerapp_test_cupsd PRIVATE -Wno-maybe-uninitialized)
if(CLX_SANITIZE)
  target_compile_definitions(printerapp_test_app PRIVATE CLX_SANITIZED=1)
  target_compile_definitions(printerapp_test_cupsd PRIVATE CLX_SANITIZED=1)
endif()
