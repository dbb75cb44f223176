// Which processor a Windows module file is built for, so that a host can say
// why a module of the other architecture does not load.
#pragma once

#include <string>

namespace opx {

// The processor that a PE file names in its header, or kUnknown for a file
// that is not one (or names another).
enum class ModuleArchitecture { kUnknown, kX86, kX64 };

ModuleArchitecture ReadModuleArchitecture(const std::string& path);

// "a 32-bit module; this opxdec.exe is 64-bit" when the file at `path` is a
// module for the other x86 architecture than `running` (whose file name is
// `program`); empty otherwise.
std::string DescribeArchitectureMismatch(const std::string& path, ModuleArchitecture running,
                                         const std::string& program);

// The same for the running program: why the module at `path` cannot load
// into it, or empty when its architecture is not the reason.
std::string DescribeArchitectureMismatch(const std::string& path);

}  // namespace opx
