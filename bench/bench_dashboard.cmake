find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${name} PRIVATE brivet_application brivetqml Qt6::Test)
set_target_properties(${name} PROPERTIES AUTOMOC ON)
