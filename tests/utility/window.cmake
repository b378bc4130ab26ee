# The settings window under Xvfb against a private scheduler: in-process
# tests of the window, and black-box tests of the built and the installed
# program.
find_program(CLX_XVFB_RUN xvfb-run REQUIRED)
add_library(clx_gui_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/gui/gui_support.cpp)
target_include_directories(clx_gui_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/gui)
target_link_libraries(clx_gui_test_support PUBLIC skerryuigtk clx_ppd_test_support clx_raster_writer)

add_executable(test_window ${CMAKE_CURRENT_LIST_DIR}/gui/test_window.cpp)
target_link_libraries(test_window PRIVATE clx_gui_test_support GTest::gtest_main)
add_dependencies(test_window skerryut rastertobarcodeclx)
# Every test gets a display of its own.
set_target_properties(test_window PROPERTIES CROSSCOMPILING_EMULATOR "${CLX_XVFB_RUN};-a")
gtest_discover_tests(test_window DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "gui")

add_executable(test_stockdialog ${CMAKE_CURRENT_LIST_DIR}/gui/test_stockdialog.cpp)
target_link_libraries(test_stockdialog PRIVATE clx_gui_test_support GTest::gtest_main)
add_dependencies(test_stockdialog skerryut rastertobarcodeclx)
set_target_properties(test_stockdialog PROPERTIES CROSSCOMPILING_EMULATOR "${CLX_XVFB_RUN};-a")
gtest_discover_tests(test_stockdialog DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "gui")

# The built program, and the installed one driven through AT-SPI.
include(GNUInstallDirs)
add_executable(test_program ${CMAKE_CURRENT_LIST_DIR}/gui/test_program.cpp)
target_link_libraries(test_program PRIVATE clx_gui_test_support GTest::gtest_main)
target_compile_definitions(test_program PRIVATE
  SKERRYUI_PATH="$<TARGET_FILE:SkerryUi>"
  ATSPI_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/gui/atspi_fields.py"
  CLX_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
  CLX_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}")
add_dependencies(test_program SkerryUi skerryui_icon_png skerryut rastertobarcodeclx)
set_target_properties(test_program PROPERTIES CROSSCOMPILING_EMULATOR "${CLX_XVFB_RUN};-a")
gtest_discover_tests(test_program DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "gui")

# Saving from the window: Apply, OK, the questions and a refused save.
add_executable(test_save ${CMAKE_CURRENT_LIST_DIR}/gui/test_save.cpp)
target_link_libraries(test_save PRIVATE clx_gui_test_support GTest::gtest_main)
add_dependencies(test_save skerryut rastertobarcodeclx)
set_target_properties(test_save PROPERTIES CROSSCOMPILING_EMULATOR "${CLX_XVFB_RUN};-a")
gtest_discover_tests(test_save DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "gui")
