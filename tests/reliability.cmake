# Reliability: the product against a slow reference model, faults while a
# stream is open, load, and files at the 32-bit edge.
if(NOT TARGET opx_reference)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/reference ${CMAKE_BINARY_DIR}/reference)
endif()

opx_add_test(differential_tests SOURCES differential_test.cpp LIBS opx_lockstep opx_core)
opx_add_test(fault_file_change_tests SOURCES fault_file_change_test.cpp LIBS opx_lockstep opx_core)
# ThreadSanitizer brings allocation functions of its own that cannot be replaced.
if(TARGET opx_record_module AND NOT OPX_SANITIZE MATCHES "thread")
  opx_add_test(fault_allocation_tests SOURCES fault_allocation_test.cpp LIBS opx_record_module)
endif()
if(NOT WIN32)
  opx_add_test(posix_file_tests SOURCES posix_file_test.cpp LIBS opx_platform)
endif()
opx_add_test(sparse_file_tests SOURCES sparse_file_test.cpp LIBS opx_reference opx_core)

# The soak drives the built module file through the loader, as a host does.
if(TARGET opxdec_module)
  opx_add_test(soak_tests SOURCES soak_test.cpp soak_resources.cpp LIBS opx_module_loader)
  target_compile_definitions(soak_tests PRIVATE OPX_TEST_MODULE_PATH="$<TARGET_FILE:opxdec_module>")
  add_dependencies(soak_tests opxdec_module)
  if(WIN32)
    target_link_libraries(soak_tests PRIVATE psapi)
  endif()
endif()
