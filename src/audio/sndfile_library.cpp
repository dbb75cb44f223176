/*
 * Loads the library on the first request and looks up its functions by name into one table that
 * every later caller shares. A library that will not load and one that lacks a function are
 * recorded separately, and SndfileMissing words each case.
 */
#include "audio/sndfile_library.h"

#include <dlfcn.h>

namespace opx::tool {
namespace {

constexpr const char* kLibraryName = "libsndfile.so.1";

template <class Call>
bool Find(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}

SndfileCalls LoadSndfile() {
  SndfileCalls calls;
  // RTLD_NOW resolves the library's function references here, so an unmet one fails the load
  // instead of a later call. RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    calls.unloadable = dlerror();
    return calls;
  }
  // The chain stops at the first missing name and leaves the later pointers null, so callers must
  // check ready() before using any.
  if (!Find(library, "sf_open", calls.open) || !Find(library, "sf_open_virtual", calls.open_virtual) ||
      !Find(library, "sf_close", calls.close) || !Find(library, "sf_readf_double", calls.readf_double) ||
      !Find(library, "sf_write_short", calls.write_short) ||
      !Find(library, "sf_format_check", calls.format_check) || !Find(library, "sf_error", calls.error) ||
      !Find(library, "sf_strerror", calls.strerror)) {
    calls.incomplete = true;
  }
  return calls;
}

}  // namespace

std::string SndfileMissing(const SndfileCalls& calls, const std::string& unloadable_prefix) {
  if (!calls.unloadable.empty()) return unloadable_prefix + calls.unloadable;
  return std::string(kLibraryName) + " lacks a call this program needs";
}

const SndfileCalls& Sndfile() {
  static const SndfileCalls calls = LoadSndfile();
  return calls;
}

std::mutex& SndfileOpenTurn() {
  static std::mutex turn;
  return turn;
}

}  // namespace opx::tool
