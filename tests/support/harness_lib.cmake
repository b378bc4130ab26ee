# The private scheduler harness and the CUPS raster writer as libraries: what
# the end-to-end tests build on, and all the README's sample job needs (no
# test framework).

# Raster streams for test input, written with libcupsimage's raster API.
add_library(clx_raster_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/raster_writer.cpp)
target_include_directories(clx_raster_writer PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CUPS_INCLUDE_DIR})
target_link_libraries(clx_raster_writer PUBLIC ${CUPSIMAGE_LIBRARY})

# The private cupsd. It drives the daemon through the CUPS tools only, so it
# links no CUPS library; the system locations are fixed at configure time.
find_program(CLX_CUPSD_EXECUTABLE cupsd PATHS /usr/sbin /sbin)
if(NOT CLX_CUPSD_EXECUTABLE)
  set(CLX_CUPSD_EXECUTABLE /usr/sbin/cupsd)
endif()
execute_process(COMMAND cups-config --datadir OUTPUT_VARIABLE CLX_CUPS_DATADIR
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT CLX_CUPS_DATADIR)
  set(CLX_CUPS_DATADIR /usr/share/cups)
endif()
add_library(clx_cupsd_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/cupsd_harness.cpp)
target_include_directories(clx_cupsd_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(clx_cupsd_harness PRIVATE
  CLX_CUPSD_PATH="${CLX_CUPSD_EXECUTABLE}"
  CLX_CUPS_SYSTEM_SERVERBIN="${CUPS_SERVERBIN}"
  CLX_CUPS_SYSTEM_DATADIR="${CLX_CUPS_DATADIR}")
