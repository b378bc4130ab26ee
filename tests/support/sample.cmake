# The README's sample job: one label printed through the filter under a
# private scheduler, shown as the printer would receive it.
add_executable(clx_sample_job ${CMAKE_CURRENT_LIST_DIR}/sample_job.cpp)
target_link_libraries(clx_sample_job PRIVATE clx_cupsd_harness)
