// A loadable module that lacks the host's export, for the loader's tests.
#if defined(_WIN32)
#define OPX_TEST_EXPORT __declspec(dllexport)
#else
#define OPX_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" OPX_TEST_EXPORT int SomethingElse() { return 1; }
