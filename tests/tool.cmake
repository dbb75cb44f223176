# The opxdec tool, run as a user runs it (tool_cli_test.py); cross-built, the
# same tests run the Windows programs under the emulator.

if(NOT OPX_BUILD_TOOLS)
  return()
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)

add_executable(tool_core_reference tool_core_reference.cpp)
target_link_libraries(tool_core_reference PRIVATE opx_core)
opx_set_warnings(tool_core_reference)

string(JOIN "|" opx_tool_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
set(opx_tool_test_command
    ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tool_cli_test.py
    --opxdec $<TARGET_FILE:opxdec> --reference $<TARGET_FILE:tool_core_reference>
    --make-samples $<TARGET_FILE:opxdec_make_samples> --module $<TARGET_FILE:opxdec_module>
    --module2 $<TARGET_FILE:opxdec2_module>
    --samples ${PROJECT_SOURCE_DIR}/samples --digests ${CMAKE_CURRENT_SOURCE_DIR}/tool_sample_wavs.sha256
    --version ${PROJECT_VERSION}
    "--emulator=${opx_tool_emulator}")

# One CTest test per group, so that they run side by side.
foreach(group SamplesTest DecodeTest HostTest InfoTest BadInputTest OutputsTest SignalsTest ModuleTest Module2Test
              NamesTest FormatsTest)
  add_test(NAME tool_cli.${group} COMMAND ${opx_tool_test_command} ${group})
  set_tests_properties(tool_cli.${group} PROPERTIES TIMEOUT 600)
endforeach()

opx_add_test(tool_unit_tests SOURCES tool_wav_header_test.cpp LIBS opx_tool)
if(NOT WIN32)
  opx_add_test(tool_rename_tests SOURCES tool_rename_test.cpp LIBS opx_tool)
  opx_add_test(tool_interrupt_tests SOURCES tool_interrupt_test.cpp LIBS opx_tool)
  opx_add_test(rate_converter_tests SOURCES rate_converter_test.cpp LIBS opx_audio)
endif()
