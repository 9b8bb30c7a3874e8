target_link_libraries(${name} PRIVATE brivet_dbc)
# canmatrix's decode on the same frames runs from the script beside the source.
target_compile_definitions(${name} PRIVATE BENCH_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/bench_dbc.py")
