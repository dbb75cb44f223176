opx_add_test(encoder_tests SOURCES encoder_test.cpp LIBS opx_encoder)
