# The settings utility's PPD back end (utility/ppd): printer discovery and
# PPD queries, label stock edits and the settings write-back. The tests
# past the first run against a private cupsd (tests/support) and install
# through the built copy helper.
add_executable(test_skerryppd_units ${CMAKE_CURRENT_LIST_DIR}/test_skerryppd_units.cpp)
target_link_libraries(test_skerryppd_units PRIVATE skerryppd GTest::gtest_main)
target_include_directories(test_skerryppd_units PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)
include(GNUInstallDirs)
target_compile_definitions(test_skerryppd_units PRIVATE ${CLX_TEST_DEFS}
  SKERRYUT_PATH="$<TARGET_FILE:skerryut>"
  CLX_HELPER_INSTALL_DIR="${CMAKE_INSTALL_FULL_BINDIR}/")
add_dependencies(test_skerryppd_units skerryut)
gtest_discover_tests(test_skerryppd_units)

add_library(clx_ppd_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/ppd_test_support.cpp)
target_include_directories(clx_ppd_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(clx_ppd_test_support PUBLIC skerryppd clxcore clx_cupsd_harness GTest::gtest)
target_compile_definitions(clx_ppd_test_support PUBLIC ${CLX_TEST_DEFS}
  SKERRYUT_DIR="$<TARGET_FILE_DIR:skerryut>"
  CLX_FILTER_PATH="$<TARGET_FILE:rastertobarcodeclx>")

# Each test process starts its own scheduler, so the cases run one per
# process and need no shared state.
foreach(_clx_test test_printer_discovery test_stock_edit test_settings_save)
  add_executable(${_clx_test} ${CMAKE_CURRENT_LIST_DIR}/${_clx_test}.cpp)
  target_link_libraries(${_clx_test} PRIVATE skerryppd clx_ppd_test_support clx_raster_writer GTest::gtest_main)
  add_dependencies(${_clx_test} skerryut rastertobarcodeclx)
  gtest_discover_tests(${_clx_test} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 LABELS "cupsd")
endforeach()

# The status line: its wording, and its request to the scheduler.
add_executable(test_statusline ${CMAKE_CURRENT_LIST_DIR}/status/test_statusline.cpp)
target_link_libraries(test_statusline PRIVATE skerrystatusline GTest::gtest_main)
gtest_discover_tests(test_statusline)
add_executable(test_status_request ${CMAKE_CURRENT_LIST_DIR}/status/test_status_request.cpp)
target_link_libraries(test_status_request PRIVATE skerrystatusline clx_ppd_test_support
                      GTest::gtest_main)
add_dependencies(test_status_request rastertobarcodeclx)
gtest_discover_tests(test_status_request DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300
                     LABELS "cupsd")
