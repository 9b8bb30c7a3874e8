target_link_libraries(${name} PRIVATE brivet_charts Qt6::Qml)
# The frame feeder and the straightforward exporter of the tests.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/charts)
