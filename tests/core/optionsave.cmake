# User-command notation and the attribute texts of a settings save.
foreach(_clx_test test_cmdnotation test_optionsave)
  add_executable(${_clx_test} ${CMAKE_CURRENT_LIST_DIR}/${_clx_test}.cpp)
  target_link_libraries(${_clx_test} PRIVATE clxcore GTest::gtest_main)
  target_compile_definitions(${_clx_test} PRIVATE ${CLX_TEST_DEFS})
  gtest_discover_tests(${_clx_test})
endforeach()
