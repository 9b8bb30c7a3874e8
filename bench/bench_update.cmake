target_link_libraries(${name} PRIVATE brivet_update)
# The loopback server's test-only certificates.
target_compile_definitions(${name} PRIVATE UPDATE_TEST_CERTS="${PROJECT_SOURCE_DIR}/tests/app/update/certs")
