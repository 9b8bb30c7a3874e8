# The real main window with its real objects, offscreen.
target_link_libraries(${name} PRIVATE brivet_realwindow_fixture brivet_dbc)
