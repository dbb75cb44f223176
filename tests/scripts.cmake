# The build's own scripts, where they once failed quietly (scripts_test.sh).
# It configures and builds the tree with the host's default compilers,
# whatever the preset's, so the plain g++ build alone runs it: under clang or
# the sanitizers it would repeat the same work.
if(NOT CMAKE_CROSSCOMPILING AND NOT OPX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_test(NAME build_scripts
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts_test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/scripts_test)
  set_tests_properties(build_scripts PROPERTIES TIMEOUT 300)
endif()
