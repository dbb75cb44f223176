// The C++ library that comes with Debian's Emscripten predates std::bit_cast,
// which the tool's WAV reader uses for float samples. The compiler has the
// builtin that the library function wraps, so the web build supplies the
// function when the library lacks it.
#pragma once

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
