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
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${BRIVET_QPA_PLATFORM};BRIVET_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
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
