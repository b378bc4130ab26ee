# The settings utility's window-free logic (utility/logic): field checks,
# command editor rules, stock editor rules and the stock preview. No display
# and no scheduler; the number tests also run under a comma-decimal locale
# generated into the build tree.
foreach(_clx_test test_numtext test_fieldcheck test_cmdedit test_stockrules test_stockpreview test_stocktexts)
  add_executable(${_clx_test} ${CMAKE_CURRENT_LIST_DIR}/${_clx_test}.cpp)
  target_link_libraries(${_clx_test} PRIVATE skerrylogic GTest::gtest_main)
  target_compile_definitions(${_clx_test} PRIVATE ${CLX_TEST_DEFS})
  target_include_directories(${_clx_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../support)
  gtest_discover_tests(${_clx_test})
endforeach()

# The tables and read-back that the window and skerryctl share, and the
# built-in pictures (read back through gdk-pixbuf).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CLX_TEST_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(test_settings_logic
  ${CMAKE_CURRENT_LIST_DIR}/test_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_pagelogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_settingread.cpp)
target_link_libraries(test_settings_logic PRIVATE skerrylogic PkgConfig::CLX_TEST_PIXBUF
  GTest::gtest_main)
gtest_discover_tests(test_settings_logic)
