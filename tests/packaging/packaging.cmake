# The Debian packaging and the project's one version. The source checks run
# in every build; the checks of the built packages run when the build is
# told where they are (scripts/test.sh builds them once per run with
# scripts/build-packages.sh and passes -DCLX_PACKAGE_DIR to one build).
set(_clx_pkg ${CMAKE_CURRENT_LIST_DIR})

add_test(NAME packaging.version
  COMMAND sh ${_clx_pkg}/check_version.sh ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/debian/changelog
          $<TARGET_FILE:skerryut> $<TARGET_FILE:SkerryUi> $<TARGET_FILE:skerryctl>)
add_test(NAME packaging.sources COMMAND sh ${_clx_pkg}/check_sources.sh ${PROJECT_SOURCE_DIR})
add_test(NAME packaging.postinst
  COMMAND sh ${_clx_pkg}/check_postinst.sh ${PROJECT_SOURCE_DIR}/debian/clx-settings.postinst
          ${PROJECT_SOURCE_DIR}/debian/printer-driver-clx.postinst)

add_executable(test_version_texts ${_clx_pkg}/test_version_texts.cpp)
target_link_libraries(test_version_texts PRIVATE skerrylogic GTest::gtest_main)
target_compile_definitions(test_version_texts PRIVATE CLX_VERSION="${PROJECT_VERSION}")
gtest_discover_tests(test_version_texts)

set(CLX_PACKAGE_DIR "" CACHE PATH "Directory holding the built .deb packages to check")
if(CLX_PACKAGE_DIR)
  add_test(NAME packaging.contents
    COMMAND sh ${_clx_pkg}/check_contents.sh ${CLX_PACKAGE_DIR} ${_clx_pkg}/contents.table)
  add_test(NAME packaging.lintian COMMAND sh ${_clx_pkg}/check_lintian.sh ${CLX_PACKAGE_DIR})

  add_executable(clx_readme_queue ${_clx_pkg}/readme_queue.cpp)
  target_link_libraries(clx_readme_queue PRIVATE clx_cupsd_harness)
  add_test(NAME packaging.readme_queue
    COMMAND sh ${_clx_pkg}/run_readme_queue.sh ${CLX_PACKAGE_DIR} $<TARGET_FILE:clx_readme_queue>
            ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/samples/sample-label.ps)
  set_tests_properties(packaging.readme_queue PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# Existing queues take a newly shipped PPD: the merge, and clx-update-queues
# end to end against a private scheduler with skerryctl and the copy helper.
add_executable(test_queue_upgrade ${_clx_pkg}/test_queue_upgrade.cpp)
target_link_libraries(test_queue_upgrade PRIVATE clxqueueppd clx_ppd_test_support clx_raster_writer
  GTest::gtest_main)
target_compile_definitions(test_queue_upgrade PRIVATE SKERRYCTL_PATH="$<TARGET_FILE:skerryctl>"
  UPDATE_QUEUES_PATH="$<TARGET_FILE:clx-update-queues>")
add_dependencies(test_queue_upgrade skerryctl skerryut clx-update-queues rastertobarcodeclx)
gtest_discover_tests(test_queue_upgrade DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 LABELS "cupsd")
