target_link_libraries(${name} PRIVATE brivet_device brivet_workbench)
