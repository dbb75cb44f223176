/*
 * Loads the resampling library on the first request and looks up its functions into one shared
 * table. Any failure leaves a reason in `missing`, which is what makes ready() false.
 */
#include "audio/soxr_library.h"

#include <dlfcn.h>

namespace opx::tool {
namespace {

constexpr const char* kLibraryName = "libsoxr.so.0";

template <class Call>
bool Find(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}

SoxrCalls LoadSoxr() {
  SoxrCalls calls;
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    calls.missing = dlerror();
    return calls;
  }
  // The lookup stops at the first absent name, leaving that pointer and the later ones null. The
  // library stays loaded even then, since nothing closes it.
  if (!Find(library, "soxr_create", calls.create) || !Find(library, "soxr_process", calls.process) ||
      !Find(library, "soxr_delete", calls.destroy) || !Find(library, "soxr_io_spec", calls.io_spec) ||
      !Find(library, "soxr_quality_spec", calls.quality_spec) ||
      !Find(library, "soxr_runtime_spec", calls.runtime_spec)) {
    calls.missing = std::string(kLibraryName) + " lacks a call this program needs";
  }
  return calls;
}

}  // namespace

const SoxrCalls& Soxr() {
  static const SoxrCalls calls = LoadSoxr();
  return calls;
}

}  // namespace opx::tool
