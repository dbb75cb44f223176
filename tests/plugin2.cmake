# The second module, opxdec2: the built module file driven by a test host of
# the newer decoder interface, and the module file's binary interface.

add_library(opx_decoder_module_test_support STATIC support/decoder_host.cpp support/decoder_module_fixture.cpp)
target_link_libraries(opx_decoder_module_test_support PUBLIC opx_test_support opx_stream opx_module_loader
                                                      opx_module_identity)
target_compile_definitions(opx_decoder_module_test_support PUBLIC OPX_TEST_MODULE2_PATH="$<TARGET_FILE:opxdec2_module>")
opx_set_warnings(opx_decoder_module_test_support)

opx_add_test(plugin2_host_tests SOURCES plugin2_host_test.cpp
             LIBS opx_decoder_module_test_support opx_record_module_test_support)
add_dependencies(plugin2_host_tests opxdec2_module)

opx_add_module_interface_test(plugin2_module_interface opxdec2_module decoder_module opxdec2)

if(WIN32)
  # A misaligned stack is a 32-bit host's habit only.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(opx_misaligned_call2)
  else()
    set(opx_misaligned_call2 support/plugin_misaligned_call.cpp)
  endif()
  opx_add_test(plugin2_windows_tests SOURCES plugin2_windows_test.cpp ${opx_misaligned_call2}
               LIBS opx_decoder_module_test_support opx_record_module_test_support version)
  add_dependencies(plugin2_windows_tests opxdec2_module)
endif()
