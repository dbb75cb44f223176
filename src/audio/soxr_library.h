// libsoxr, loaded on first use with dlopen, as libsndfile is: only a
// conversion of rates (decode into Opus at another rate, encode --rate)
// maps it and the OpenMP runtime it brings.
#pragma once

#include <soxr.h>

#include <string>

namespace opx::tool {

struct SoxrCalls {
  decltype(&soxr_create) create = nullptr;
  decltype(&soxr_process) process = nullptr;
  decltype(&soxr_delete) destroy = nullptr;
  decltype(&soxr_io_spec) io_spec = nullptr;
  decltype(&soxr_quality_spec) quality_spec = nullptr;
  decltype(&soxr_runtime_spec) runtime_spec = nullptr;
  std::string missing;  // why the calls are not there: the loader's reason, or a call the library lacks

  bool ready() const { return missing.empty(); }
};

// Loaded by the first caller, on one thread while any others wait, never
// closed and never changed afterwards.
const SoxrCalls& Soxr();

}  // namespace opx::tool
