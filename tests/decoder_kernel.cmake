# The optimised decoder kernel against the plain decoder.
opx_add_test(decoder_kernel_tests SOURCES decoder_kernel_test.cpp LIBS opx_codec)
