# The settings window under Xvfb against a private scheduler: in-process
# tests of the window (test_window, test_stockdialog, test_save: Apply, OK,
# the questions and a refused save), and black-box tests of the built and
# the installed program (test_program, the installed one driven through
# AT-SPI).
find_program(CLX_XVFB_RUN xvfb-run REQUIRED)
add_library(clx_gui_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/gui/gui_support.cpp)
target_include_directories(clx_gui_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/gui)
target_link_libraries(clx_gui_test_support PUBLIC skerryuigtk clx_ppd_test_support clx_raster_writer)

foreach(_clx_test test_window test_stockdialog test_program test_save)
  add_executable(${_clx_test} ${CMAKE_CURRENT_LIST_DIR}/gui/${_clx_test}.cpp)
  target_link_libraries(${_clx_test} PRIVATE clx_gui_test_support GTest::gtest_main)
  add_dependencies(${_clx_test} skerryut rastertobarcodeclx)
  # Every test gets a display of its own.
  set_target_properties(${_clx_test} PROPERTIES CROSSCOMPILING_EMULATOR "${CLX_XVFB_RUN};-a")
  gtest_discover_tests(${_clx_test} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "gui")
endforeach()

include(GNUInstallDirs)
target_compile_definitions(test_program PRIVATE
  SKERRYUI_PATH="$<TARGET_FILE:SkerryUi>"
  ATSPI_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/gui/atspi_fields.py"
  CLX_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
  CLX_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}")
add_dependencies(test_program SkerryUi skerryui_icon_png)

# skerryctl beside the window.
target_compile_definitions(test_save PRIVATE SKERRYCTL_PATH="$<TARGET_FILE:skerryctl>")
add_dependencies(test_save skerryctl)
