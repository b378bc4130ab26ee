# skerryctl end to end against a private cupsd, with the built copy helper.
add_executable(test_skerryctl ${CMAKE_CURRENT_LIST_DIR}/test_skerryctl.cpp)
target_link_libraries(test_skerryctl PRIVATE skerryctlcore clx_ppd_test_support clx_raster_writer
  GTest::gtest_main)
target_compile_definitions(test_skerryctl PRIVATE SKERRYCTL_PATH="$<TARGET_FILE:skerryctl>"
  SKERRYCTL_COMPLETION="${PROJECT_SOURCE_DIR}/utility/ctl/skerryctl.bash")
add_dependencies(test_skerryctl skerryctl skerryut rastertobarcodeclx)
gtest_discover_tests(test_skerryctl DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 LABELS "cupsd")
