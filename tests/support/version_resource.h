// A module file's version resource as the system reads it, for the tests
// that check what a user sees in the file's properties.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace opx::test {

// The whole version resource of the file at `path`, empty when it has none.
inline std::vector<char> ReadVersionResource(const char* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> resource(size);
  if (size == 0 || !GetFileVersionInfoA(path, 0, size, resource.data())) resource.clear();
  return resource;
}

// The fixed part: versions and the file's type; null when missing.
inline const VS_FIXEDFILEINFO* FixedVersionInfo(const std::vector<char>& resource) {
  void* value = nullptr;
  UINT length = 0;
  if (resource.empty() || !VerQueryValueA(resource.data(), "\\", &value, &length) ||
      length < sizeof(VS_FIXEDFILEINFO))
    return nullptr;
  return static_cast<const VS_FIXEDFILEINFO*>(value);
}

// One text of the US English string table, or "(none)".
inline std::string VersionText(const std::vector<char>& resource, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (resource.empty() || !VerQueryValueA(resource.data(), key.c_str(), &value, &length) || length == 0)
    return "(none)";
  return std::string(static_cast<const char*>(value));
}

}  // namespace opx::test
