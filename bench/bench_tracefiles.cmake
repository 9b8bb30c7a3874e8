target_link_libraries(${name} PRIVATE brivet_tracefiles)
# The python-can comparison script lives beside the source.
target_compile_definitions(${name} PRIVATE BENCH_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/bench_tracefiles.py")
