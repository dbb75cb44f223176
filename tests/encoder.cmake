opx_add_test(encoder_tests SOURCES encoder_test.cpp search_kernels_test.cpp LIBS opx_encoder)

if(OPX_BUILD_TOOLS)
  opx_add_test(encoder_wav_reader_tests SOURCES encoder_wav_reader_test.cpp LIBS opx_audio)

  # opxdec encode as a user runs it; cross-built, under the emulator.
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_executable(encoder_reference encoder_reference.cpp)
  target_link_libraries(encoder_reference PRIVATE opx_encoder)
  opx_set_warnings(encoder_reference)
  string(JOIN "|" opx_encoder_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  add_test(NAME encoder_cli
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/encoder_cli_test.py
                   --opxdec $<TARGET_FILE:opxdec> --reference $<TARGET_FILE:encoder_reference>
                   "--emulator=${opx_encoder_emulator}")
  set_tests_properties(encoder_cli PROPERTIES TIMEOUT 600)
endif()
