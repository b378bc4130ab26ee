# The printer application's web pages, driven in headless Chromium
# (chromium, chromium-driver, python3-selenium; web logins through
# pam_wrapper's pam_matrix, libpam-wrapper). The next job's CLX is read at a
# file device.
add_test(NAME printerapp.web_page
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/web_page.py
          --app $<TARGET_FILE:clx-printer-app> --ppd ${PROJECT_SOURCE_DIR}/ppd/corvan-clx203.ppd)
set_tests_properties(printerapp.web_page PROPERTIES TIMEOUT 300)
