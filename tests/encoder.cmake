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

# The AVX2 kernels' object defines no code that the linker could take for
# another object's copy of an inline function (and run without AVX2): only
# its entry. The planted object proves that the check finds such a function.
if(TARGET opx_search_kernels_avx2)
  set(opx_check_symbols ${PROJECT_SOURCE_DIR}/scripts/check-object-symbols.sh ${CMAKE_NM})
  add_test(NAME search_kernels_avx2_symbols
           COMMAND ${opx_check_symbols} $<TARGET_OBJECTS:opx_search_kernels_avx2>
                   "^_?_ZN3opx17Avx2SearchKernelsEv$")
  add_library(opx_planted_avx2_inline OBJECT support/planted_avx2_inline.cpp)
  target_compile_options(opx_planted_avx2_inline PRIVATE -mavx2)
  add_test(NAME search_kernels_avx2_symbols_finds_a_planted_inline
           COMMAND ${opx_check_symbols} $<TARGET_OBJECTS:opx_planted_avx2_inline>
                   "^_?_ZN3opx18PlantedKernelEntryEi$")
  set_tests_properties(search_kernels_avx2_symbols_finds_a_planted_inline PROPERTIES
                       PASS_REGULAR_EXPRESSION "opx::PlantedInlineSquare"
                       FAIL_REGULAR_EXPRESSION "PlantedKernelEntry")
endif()
