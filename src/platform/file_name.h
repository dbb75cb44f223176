// File names as the tool holds them: UTF-8 on Windows, taken from the UTF-16
// command line; the bytes as given elsewhere. Every file the tool opens,
// creates or renames goes through these, so that a name reaches the system
// as the user typed it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace opx::tool {

std::filesystem::path PathOfName(std::string_view name);
std::string NameOfPath(const std::filesystem::path& path);

// std::fopen(name, "rb"): null, with errno set, when it cannot.
std::FILE* OpenForReading(const std::string& name);

// `path` as the system compares names, in the tool's form: on Windows every
// letter in upper case (not only ASCII: ünï and ÜNÏ are one file there),
// elsewhere as it is.
std::string ComparableName(const std::filesystem::path& path);

// True when both names exist and are one file (the same file under two
// spellings or through a link included).
bool SameExistingFile(const std::string& a, const std::string& b);

// The name to hand a module's open, which takes a narrow name: the name
// itself natively; on Windows the name in the ANSI code page when it
// converts without loss, else the file's short (8.3) name when that
// converts, else nothing.
std::optional<std::string> NameForModuleOpen(const std::string& name);

}  // namespace opx::tool
