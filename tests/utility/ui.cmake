# The settings window (utility/ui): GTK-free logic first, without a display.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CLX_TEST_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(test_ui_logic
  ${CMAKE_CURRENT_LIST_DIR}/ui/test_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/test_pagelogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/test_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/test_settingread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status/test_statusline.cpp)
target_link_libraries(test_ui_logic PRIVATE skerryuilogic PkgConfig::CLX_TEST_PIXBUF
  GTest::gtest_main)
gtest_discover_tests(test_ui_logic)
