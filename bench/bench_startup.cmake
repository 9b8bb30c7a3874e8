if(TARGET appbrivet)
  target_compile_definitions(${name} PRIVATE BRIVET_APP_EXECUTABLE="$<TARGET_FILE:appbrivet>")
  add_dependencies(${name} appbrivet)
endif()
