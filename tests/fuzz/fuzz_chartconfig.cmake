target_link_libraries(${name} PRIVATE brivet_charts)
