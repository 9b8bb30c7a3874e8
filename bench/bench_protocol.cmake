target_link_libraries(${name} PRIVATE benchmark::benchmark)
