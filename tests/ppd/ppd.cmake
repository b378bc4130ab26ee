# The shipped PPD files: cupstestppd conformance and what the driver expects
# to find in them.
set(_clx_ppd_list_header ${CMAKE_CURRENT_BINARY_DIR}/ppd/shipped_ppds.h)
set(_clx_ppd_entries "")
foreach(_clx_ppd IN LISTS CLX_SHIPPED_PPDS)
  string(APPEND _clx_ppd_entries "    \"${_clx_ppd}\",\n")
endforeach()
file(CONFIGURE OUTPUT ${_clx_ppd_list_header} CONTENT
"// Generated from CLX_SHIPPED_PPDS; do not edit.
#pragma once

static const char* const kShippedPpds[] = {
${_clx_ppd_entries}};
" @ONLY)

add_executable(test_ppd_files ${CMAKE_CURRENT_LIST_DIR}/test_ppd_files.cpp)
# The raster header check uses the imaging library the filter links.
target_link_libraries(test_ppd_files PRIVATE clxcore ${CUPSIMAGE_LIBRARY} GTest::gtest_main)
target_include_directories(test_ppd_files PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ppd
  ${CMAKE_CURRENT_LIST_DIR}/../support)
target_compile_definitions(test_ppd_files PRIVATE ${CLX_TEST_DEFS})
gtest_discover_tests(test_ppd_files)
