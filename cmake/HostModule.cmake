# opx_add_host_module(NAME name CODE code_target LIBRARY library_target
#                     MODULE module_target SOURCES source...)
#
# A module that a host loads, from the sources in the calling folder:
#   code_target     the module's code, compiled once (position independent,
#                   only the export visible, no exceptions) for both of
#                   the others;
#   library_target  the same code as a static library, for the programs and
#                   tests that have the module built in;
#   module_target   the module file: name.kpi on Windows, with its version
#                   resource (name.rc) and a .def file that undoes 32-bit
#                   x86's decoration of the export (name.def, name-x64.def);
#                   name.so elsewhere, whose version script (name.map) keeps
#                   only the export visible.
# Everything goes into the module file statically, so that it needs no
# library beyond the system's own.
function(opx_add_host_module)
  cmake_parse_arguments(ARG "" "NAME;CODE;LIBRARY;MODULE" "SOURCES" ${ARGN})

  add_library(${ARG_CODE} OBJECT ${ARG_SOURCES})
  target_include_directories(${ARG_CODE} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${ARG_CODE} PUBLIC opx_core opx_host_interfaces PRIVATE opx_module_identity)
  set_target_properties(${ARG_CODE} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                               VISIBILITY_INLINES_HIDDEN ON)
  # Nothing in a module throws, and no exception may leave an entry function:
  # without exceptions the module carries no unwinding tables or runtime.
  target_compile_options(${ARG_CODE} PRIVATE -fno-exceptions)
  if(WIN32 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86)$")
    # Hosts built with other compilers call in with the stack aligned to 4
    # bytes only: every entry function realigns it before it calls further.
    target_compile_options(${ARG_CODE} PRIVATE -mincoming-stack-boundary=2)
  endif()
  opx_set_warnings(${ARG_CODE})

  add_library(${ARG_LIBRARY} STATIC)
  target_link_libraries(${ARG_LIBRARY} PUBLIC ${ARG_CODE})

  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(exports ${ARG_NAME}-x64.def)
    else()
      set(exports ${ARG_NAME}.def)
    endif()
    add_library(${ARG_MODULE} MODULE ${exports} ${ARG_NAME}.rc)
    opx_set_warnings(${ARG_MODULE})
    target_link_libraries(${ARG_MODULE} PRIVATE ${ARG_CODE} opx_module_allocation opx_library_entry
                                                opx_module_identity)
    target_include_directories(${ARG_MODULE} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_options(${ARG_MODULE} PRIVATE -static -static-libgcc -static-libstdc++ -s)
    set_target_properties(${ARG_MODULE} PROPERTIES OUTPUT_NAME ${ARG_NAME} PREFIX "" SUFFIX ".kpi")
  else()
    set(version_script ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_NAME}.map)
    add_library(${ARG_MODULE} MODULE)
    target_link_libraries(${ARG_MODULE} PRIVATE ${ARG_CODE})
    target_link_options(${ARG_MODULE} PRIVATE -Wl,--version-script=${version_script})
    set_target_properties(${ARG_MODULE} PROPERTIES OUTPUT_NAME ${ARG_NAME} PREFIX "" SUFFIX ".so"
                                                   LINK_DEPENDS ${version_script})
  endif()
endfunction()
