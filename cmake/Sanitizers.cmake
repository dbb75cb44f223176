# Sanitized builds stop at the first report, so any finding fails the tests.
if(OPX_SANITIZE)
  add_compile_options(-fsanitize=${OPX_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${OPX_SANITIZE})
endif()
