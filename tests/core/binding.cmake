# CUPS library binding: look-up rules against fake libraries, and the
# built-in file and array functions checked against the contracts of libcups.

# Fake libcups variants, one shared library each: variant name, then the
# compile definitions that shape it.
set(CLX_FAKECUPS_VARIANTS
  "complete|"
  "no_findnextattr|FAKECUPS_WITHOUT_ppdFindNextAttr"
  "no_filestdin|FAKECUPS_WITHOUT_cupsFileStdin"
  "no_arrayindex|FAKECUPS_WITHOUT_cupsArrayIndex"
  "no_langdefault|FAKECUPS_WITHOUT_cupsLangDefault"
  "no_localize|FAKECUPS_WITHOUT_ppdLocalize"
  "unresolved|FAKECUPS_UNRESOLVED"
)

# Loads libcups in a process of its own, for the loader's search.
add_executable(clx_binding_probe ${CMAKE_CURRENT_LIST_DIR}/binding_probe.cpp)
target_link_libraries(clx_binding_probe PRIVATE clxcore)

add_executable(test_cupsbinding ${CMAKE_CURRENT_LIST_DIR}/test_cupsbinding.cpp)
target_link_libraries(test_cupsbinding PRIVATE clxcore clx_cupsd_harness GTest::gtest_main)
target_compile_definitions(test_cupsbinding PRIVATE ${CLX_TEST_DEFS}
  CLX_BINDING_PROBE="$<TARGET_FILE:clx_binding_probe>"
  CLX_LIBCUPS_FROM_LOADER=$<BOOL:${CLX_LIBCUPS_FROM_LOADER}>)
add_dependencies(test_cupsbinding clx_binding_probe)
target_include_directories(test_cupsbinding PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../support)

foreach(clx_fake_entry IN LISTS CLX_FAKECUPS_VARIANTS)
  string(REPLACE "|" ";" clx_fake_parts "${clx_fake_entry}")
  list(GET clx_fake_parts 0 clx_fake_variant)
  list(LENGTH clx_fake_parts clx_fake_count)
  set(clx_fake_target clx_fakecups_${clx_fake_variant})
  add_library(${clx_fake_target} SHARED ${CMAKE_CURRENT_LIST_DIR}/fakelib/fakecups.c)
  target_compile_definitions(${clx_fake_target} PRIVATE FAKECUPS_VARIANT="${clx_fake_variant}")
  if(clx_fake_count GREATER 1)
    list(GET clx_fake_parts 1 clx_fake_define)
    if(clx_fake_define)
      target_compile_definitions(${clx_fake_target} PRIVATE ${clx_fake_define})
    endif()
  endif()
  set_target_properties(${clx_fake_target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fakecups)
  # The unresolved fake must load lazily so that only immediate binding
  # refuses it, also when hardened build flags (LDFLAGS) add -z now. Of the
  # two the last on the link line wins, and link options come before
  # LDFLAGS: as a link item, -z lazy comes after them.
  if(clx_fake_variant STREQUAL "unresolved")
    target_link_libraries(${clx_fake_target} PRIVATE -Wl,-z,lazy)
  endif()
  string(TOUPPER ${clx_fake_variant} clx_fake_upper)
  target_compile_definitions(test_cupsbinding PRIVATE
    CLX_FAKECUPS_${clx_fake_upper}="$<TARGET_FILE:${clx_fake_target}>")
  add_dependencies(test_cupsbinding ${clx_fake_target})
endforeach()

gtest_discover_tests(test_cupsbinding)
