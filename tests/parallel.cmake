# Batches on several threads (opxdec -j) and writing behind rendering: the
# parts directly, then the tool as a user runs it (tool_parallel_test.py).

if(NOT TARGET opx_tool)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)

opx_add_test(tool_parallel_tests SOURCES tool_parallel_batch_test.cpp tool_write_behind_test.cpp LIBS opx_tool)

# A module that serves one stream at a time and says so in its record.
set(opx_serial_module "")
if(NOT WIN32)
  add_library(opx_serial_module MODULE support/serial_module.cpp)
  target_include_directories(opx_serial_module PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  set_target_properties(opx_serial_module PROPERTIES PREFIX "" OUTPUT_NAME serial_module)
  opx_set_warnings(opx_serial_module)
  set(opx_serial_module $<TARGET_FILE:opx_serial_module>)
endif()

string(JOIN "|" opx_parallel_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME tool_parallel_cli
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tool_parallel_test.py
                 --opxdec $<TARGET_FILE:opxdec> --module $<TARGET_FILE:opxdec_module>
                 --samples ${PROJECT_SOURCE_DIR}/samples "--serial-module=${opx_serial_module}"
                 "--emulator=${opx_parallel_emulator}")
set_tests_properties(tool_parallel_cli PROPERTIES TIMEOUT 600)
