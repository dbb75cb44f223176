# The build's own scripts, where they once failed quietly (scripts_test.sh).
# Native only: the check configures the tree with the host's compilers.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME build_scripts
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts_test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/scripts_test)
  set_tests_properties(build_scripts PROPERTIES TIMEOUT 300)
endif()
