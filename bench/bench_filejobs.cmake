target_link_libraries(${name} PRIVATE brivet_tracefiles brivet_trace)
