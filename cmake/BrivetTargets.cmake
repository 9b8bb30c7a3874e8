# Warnings for our own code only; Qt's headers come in as system headers.
function(brivet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# One QtTest executable per source file, registered with ctest and run headless.
#   brivet_add_qtest(SOURCE tst_foo.cpp LIBS lib... [LABELS l...] [EXTRA_SOURCES ...])
function(brivet_add_qtest)
  cmake_parse_arguments(T "" "SOURCE" "LIBS;LABELS;EXTRA_SOURCES" ${ARGN})
  get_filename_component(name ${T_SOURCE} NAME_WE)
  add_executable(${name} ${T_SOURCE} ${T_EXTRA_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  brivet_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  brivet_test_properties(${name} LABELS ${T_LABELS})
endfunction()

# Tests that show Qt Quick windows: Qt 6.4 leaves each image texture behind at teardown, which
# the leak suppressions can name only from full stacks (tools/sanitizers/lsan.supp).
set(BRIVET_QUICK_TEST_ENVIRONMENT "")
if(BRIVET_SANITIZERS MATCHES "address")
  set(BRIVET_QUICK_TEST_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0")
endif()

# The environment and limits every test runs with: headless, and told where the sources are.
#   brivet_test_properties(TEST_NAME [QUICK] [LABELS l...] [ENVIRONMENT extra...])
# QUICK marks a test that shows Qt Quick windows.
function(brivet_test_properties test)
  cmake_parse_arguments(T "QUICK" "" "LABELS;ENVIRONMENT" ${ARGN})
  if(T_QUICK AND BRIVET_QUICK_TEST_ENVIRONMENT)
    list(APPEND T_ENVIRONMENT "${BRIVET_QUICK_TEST_ENVIRONMENT}")
  endif()
  # Full stacks on every allocation make the sanitizer builds of the window tests many times slower.
  set(timeout 600)
  if(T_QUICK AND BRIVET_SANITIZERS)
    set(timeout 2400)
  endif()
  # The offscreen platform's own screen is 800 x 600, smaller than the main window's minimum,
  # where the window opens maximised; window tests get a common desktop screen instead.
  set(platform "${BRIVET_QPA_PLATFORM}")
  if(T_QUICK AND platform STREQUAL "offscreen")
    set(screen_file "${PROJECT_BINARY_DIR}/offscreen-desktop-screen.json")
    if(NOT EXISTS "${screen_file}")
      file(WRITE "${screen_file}" "{ \"screens\": [ { \"name\": \"desktop\", \"x\": 0, \"y\": 0, \"width\": 1920, "
        "\"height\": 1080, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n")
    endif()
    set(platform "offscreen:configfile=${screen_file}")
  endif()
  set_tests_properties(${test} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${platform};BRIVET_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENVIRONMENT}"
    TIMEOUT ${timeout})
  if(T_LABELS)
    set_tests_properties(${test} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# One QtQuickTest executable over the tst_*.qml files of QML_DIR, with the QML module and its
# resources linked in (target brivetqml, qml/CMakeLists.txt). SOURCES hold the
# QUICK_TEST_MAIN_WITH_SETUP main and whatever C++ the tests register.
#   brivet_add_quicktest(NAME tst_x SOURCES setup.cpp ... QML_DIR dir [LIBS lib...] [LABELS l...])
function(brivet_add_quicktest)
  cmake_parse_arguments(T "" "NAME;QML_DIR" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::QuickTest Qt6::Quick Qt6::Qml Qt6::Test brivetqml ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${T_NAME} PRIVATE QUICK_TEST_SOURCE_DIR="${T_QML_DIR}")
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  brivet_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} -input ${T_QML_DIR})
  # The QML engine hands work between its own pooled threads inside Qt, where the thread
  # sanitizer cannot see the ordering, so QML tests stay out of its run whatever else they test.
  brivet_test_properties(${T_NAME} QUICK LABELS qml tsan-blind ${T_LABELS})
endfunction()

# Every tst_*.cpp of the calling folder becomes a test linked with LIBS.
function(brivet_add_qtests_in_folder)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(source ${sources})
    brivet_add_qtest(SOURCE ${source} LIBS ${T_LIBS} LABELS ${T_LABELS})
  endforeach()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, in name order.
function(brivet_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
