# Black-box tests of the copy helper: they run the built skerryut.
add_executable(test_skerryut ${CMAKE_CURRENT_LIST_DIR}/test_skerryut.cpp)
target_link_libraries(test_skerryut PRIVATE GTest::gtest_main)
target_include_directories(test_skerryut PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support
                           ${PROJECT_SOURCE_DIR}/core)
target_compile_definitions(test_skerryut PRIVATE
  ${CLX_TEST_DEFS}
  SKERRYUT_PATH="$<TARGET_FILE:skerryut>"
  CLX_ADMIN_GROUP="${CLX_ADMIN_GROUP}")
add_dependencies(test_skerryut skerryut)
gtest_discover_tests(test_skerryut)
