# libopxdec: its C interface against the module, its allocations, the header
# as C99, its binary interface against the committed baseline, and the example
# built against the installed tree.
if(TARGET opxdec_library)
  opx_add_test(library_tests SOURCES library_test.cpp LIBS opxdec_library opx_record_module)
  opx_add_test(library_feed_tests SOURCES library_feed_test.cpp LIBS opxdec_library)
  # The DLL keeps its own allocation functions, which a program cannot count;
  # ThreadSanitizer's cannot be replaced.
  if(NOT WIN32 AND NOT OPX_SANITIZE MATCHES "thread")
    opx_add_test(library_allocation_tests SOURCES library_allocation_test.cpp LIBS opxdec_library)
  endif()

  # The C program against the shared library, and against the static one
  # (which needs no DLL beside it on Windows).
  foreach(program library_c_test library_c_static_test)
    add_executable(${program} library_c_test.c)
    set_target_properties(${program} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    target_compile_options(${program} PRIVATE -Wall -Wextra -Werror -pedantic)
    add_test(NAME ${program} COMMAND ${program})
    if(OPX_SANITIZE)
      # The sanitizers' C++ runtime, which the library's code calls, comes
      # with a C++ link only.
      set_target_properties(${program} PROPERTIES LINKER_LANGUAGE CXX)
    endif()
  endforeach()
  target_link_libraries(library_c_test PRIVATE opxdec_library)
  target_link_libraries(library_c_static_test PRIVATE opxdec_static)
  if(WIN32)
    target_link_options(library_c_static_test PRIVATE -static)
  endif()
  if(WIN32)
    # Windows finds a program's DLLs beside it.
    foreach(program library_tests library_feed_tests library_c_test)
      add_custom_command(TARGET ${program} POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy_if_different
                         $<TARGET_FILE:opxdec_library> $<TARGET_FILE_DIR:${program}>)
    endforeach()
  endif()

  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(opx_library_expected opxdec-x64.dll.expected)
    else()
      set(opx_library_expected opxdec.dll.expected)
    endif()
    add_test(NAME library_dll_interface
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-dll.sh pe ${CMAKE_OBJDUMP} $<TARGET_FILE:opxdec_library>
                     ${PROJECT_SOURCE_DIR}/src/lib/abi/${opx_library_expected})
  else()
    add_test(NAME library_abi
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-abi.sh $<TARGET_FILE:opxdec_library>
                     ${PROJECT_SOURCE_DIR}/include/opxdec ${PROJECT_SOURCE_DIR}/src/lib/abi/libopxdec.abi)
    # The example against an installed tree, through pkg-config and through
    # find_package; it must write the samples the tool writes. A sanitized
    # library needs its runtime in every program, so those builds leave it out.
    if(NOT OPX_SANITIZE AND TARGET opxdec)
      add_test(NAME library_installed_example
               COMMAND ${PROJECT_SOURCE_DIR}/tests/library_install_test.sh ${CMAKE_BINARY_DIR}
                       ${PROJECT_SOURCE_DIR} $<TARGET_FILE:opxdec>)
      set_tests_properties(library_installed_example PROPERTIES TIMEOUT 300)
    endif()
  endif()
endif()
