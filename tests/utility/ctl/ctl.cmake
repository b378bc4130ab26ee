# skerryctl end to end against a private cupsd, with the built copy helper.
add_executable(test_skerryctl ${CMAKE_CURRENT_LIST_DIR}/test_skerryctl.cpp)
target_link_libraries(test_skerryctl PRIVATE skerryctlcore clx_ppd_test_support clx_raster_writer
  GTest::gtest_main)
target_compile_definitions(test_skerryctl PRIVATE SKERRYCTL_PATH="$<TARGET_FILE:skerryctl>"
  SKERRYCTL_COMPLETION="${PROJECT_SOURCE_DIR}/utility/ctl/skerryctl.bash")
add_dependencies(test_skerryctl skerryctl skerryut rastertobarcodeclx)
gtest_discover_tests(test_skerryctl DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 LABELS "cupsd")

# skerryctl with a silent scheduler, a stray or lying copy helper and quick
# saves, with the built helper beside it.
add_executable(test_ctl_bounded ${CMAKE_CURRENT_LIST_DIR}/test_ctl_bounded.cpp)
target_link_libraries(test_ctl_bounded PRIVATE skerryctlcore clx_ppd_test_support GTest::gtest_main)
target_compile_definitions(test_ctl_bounded PRIVATE SKERRYCTL_PATH="$<TARGET_FILE:skerryctl>")
add_dependencies(test_ctl_bounded skerryctl skerryut rastertobarcodeclx)
gtest_discover_tests(test_ctl_bounded DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 LABELS "cupsd")
