# The printer application's web pages, driven in headless Chromium
# (chromium, chromium-driver, python3-selenium; web logins through
# pam_wrapper's pam_matrix, libpam-wrapper). The next job's CLX is read at a
# file device.
# pam_wrapper loads libpam with RTLD_DEEPBIND, which the sanitizer runtime
# refuses: the sanitizer build drives the pages without the log-in.
set(_clx_web_login "")
if(CLX_SANITIZE)
  set(_clx_web_login --no-login)
endif()
add_test(NAME printerapp.web_page
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/web_page.py
          --app $<TARGET_FILE:clx-printer-app> --ppd ${PROJECT_SOURCE_DIR}/ppd/corvan-clx203.ppd
          ${_clx_web_login})
set_tests_properties(printerapp.web_page PROPERTIES TIMEOUT 300)

# migrate: a queue of a private cupsd into the running application.
add_executable(printerapp_test_migrate ${CMAKE_CURRENT_LIST_DIR}/test_migrate.cpp)
target_link_libraries(printerapp_test_migrate PRIVATE clx_app_harness clx_cupsd_harness
  GTest::gtest_main)
target_compile_definitions(printerapp_test_migrate PRIVATE ${CLX_TEST_DEFS})
add_dependencies(printerapp_test_migrate clx-printer-app rastertobarcodeclx)
gtest_discover_tests(printerapp_test_migrate DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
