# The plugin: the built module file driven as the host drives it, the loader,
# the module built into a program, and the module file's binary interface.

add_library(opx_record_module_test_support STATIC support/plugin_host.cpp)
target_link_libraries(opx_record_module_test_support PUBLIC opx_test_support opx_core)
opx_set_warnings(opx_record_module_test_support)

add_library(opx_test_module_without_export MODULE support/plugin_module_without_export.cpp)
set_target_properties(opx_test_module_without_export PROPERTIES PREFIX "")

opx_add_test(plugin_host_tests SOURCES plugin_host_test.cpp plugin_loader_test.cpp
             LIBS opx_record_module_test_support opx_module_loader opx_record_module opx_module_identity)
target_compile_definitions(plugin_host_tests PRIVATE
    OPX_TEST_MODULE_PATH="$<TARGET_FILE:opxdec_module>"
    OPX_TEST_MODULE_WITHOUT_EXPORT_PATH="$<TARGET_FILE:opx_test_module_without_export>")
add_dependencies(plugin_host_tests opxdec_module opx_test_module_without_export)

# The module file's format, its exports and the libraries it needs, against
# the committed lists.
opx_add_module_interface_test(plugin_module_interface opxdec_module record_module opxdec)

if(WIN32)
  # A misaligned stack is a 32-bit host's habit only (plugin_windows_test.cpp).
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(opx_misaligned_call)
  else()
    set(opx_misaligned_call support/plugin_misaligned_call.cpp)
  endif()
  opx_add_test(plugin_windows_tests SOURCES plugin_windows_test.cpp ${opx_misaligned_call}
               LIBS opx_record_module_test_support opx_module_loader opx_module_identity opx_library_entry version)
  target_compile_definitions(plugin_windows_tests PRIVATE OPX_TEST_MODULE_PATH="$<TARGET_FILE:opxdec_module>")
  add_dependencies(plugin_windows_tests opxdec_module)
endif()
