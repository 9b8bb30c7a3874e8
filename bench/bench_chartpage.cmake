find_package(Qt6 REQUIRED COMPONENTS Quick Qml)
# brivet_application for the start-up's choice of scene graph.
target_link_libraries(${name} PRIVATE brivet_application brivet_charts brivetqml Qt6::Quick Qt6::Qml)
set_target_properties(${name} PROPERTIES AUTOMOC ON)
# The frame helpers of the chart tests.
target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/app/charts)
