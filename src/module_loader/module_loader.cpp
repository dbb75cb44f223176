#include "module_loader/module_loader.h"

#include <filesystem>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include "module_loader/module_architecture.h"
#include "platform/win32.h"
#include "platform/windows_error.h"
#include "platform/windows_text.h"
#else
#include <dlfcn.h>
#endif

namespace opx {
namespace {

// Both loaders search a path list for a name without a folder; a module file
// named on a command line means the one in the current folder.
std::string WithFolder(const std::string& path) {
  if (path.find('/') != std::string::npos) return path;
#if defined(_WIN32)
  if (path.find('\\') != std::string::npos || path.find(':') != std::string::npos) return path;
  return ".\\" + path;
#else
  return "./" + path;
#endif
}

#if defined(_WIN32)

std::filesystem::path PathOf(const std::string& utf8) { return WideFromUtf8(utf8); }

void* OpenLibrary(const std::string& path, std::string& reason) {
  // No dialog box for a file that is not a module.
  DWORD previous_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  // The path is UTF-8; the wide call reaches every name the system can hold.
  HMODULE library = LoadLibraryW(WideFromUtf8(path).c_str());
  const DWORD code = GetLastError();
  SetThreadErrorMode(previous_mode, nullptr);
  if (library == nullptr) reason = WindowsErrorMessage(code);
  return reinterpret_cast<void*>(library);
}

void* FindExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

std::filesystem::path PathOf(const std::string& path) { return path; }

void* OpenLibrary(const std::string& path, std::string& reason) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    reason = text != nullptr ? text : "unknown error";
    // dlerror names the file first; the caller names it already.
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
  }
  return library;
}

void* FindExport(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

#endif

}  // namespace

ModuleLoader::~ModuleLoader() { Unload(); }

ModuleLoader::ModuleLoader(ModuleLoader&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)),
      get_module_(std::exchange(other.get_module_, nullptr)),
      record_(std::exchange(other.record_, nullptr)),
      create_instance_(std::exchange(other.create_instance_, nullptr)),
      error_(std::move(other.error_)) {}

ModuleLoader& ModuleLoader::operator=(ModuleLoader&& other) noexcept {
  if (this != &other) {
    Unload();
    library_ = std::exchange(other.library_, nullptr);
    get_module_ = std::exchange(other.get_module_, nullptr);
    record_ = std::exchange(other.record_, nullptr);
    create_instance_ = std::exchange(other.create_instance_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool ModuleLoader::Load(const std::string& path) {
  Unload();
  error_.clear();
  std::error_code status;
  if (!std::filesystem::exists(PathOf(path), status)) {
    error_ = "no such file";
    return false;
  }
  const std::string located = WithFolder(path);
  std::string reason;
  library_ = OpenLibrary(located, reason);
  if (library_ == nullptr) {
    error_ = "not a loadable module (" + reason + ")";
#if defined(_WIN32)
    // The system's reason for a module of the other architecture only says
    // that it is not a valid program.
    if (std::string mismatch = DescribeArchitectureMismatch(located); !mismatch.empty())
      error_ = std::move(mismatch);
#endif
    return false;
  }
  // A module that offers both interfaces is driven through the newer one,
  // as hosts that know it do.
  create_instance_ = reinterpret_cast<hostapi::CreateInstanceFunction>(
      FindExport(library_, hostapi::kCreateInstanceExportName));
  if (create_instance_ != nullptr) return true;
  get_module_ = reinterpret_cast<GetModuleFunction>(FindExport(library_, kGetModuleExportName));
  if (get_module_ == nullptr) {
    error_ =
        std::string("no ") + hostapi::kCreateInstanceExportName + " or " + kGetModuleExportName + " export";
    Unload();
    return false;
  }
  record_ = get_module_();
  if (record_ == nullptr) {
    error_ = std::string(kGetModuleExportName) + " gave no record";
    Unload();
    return false;
  }
  return true;
}

void ModuleLoader::Unload() {
  if (library_ != nullptr) CloseLibrary(library_);
  library_ = nullptr;
  get_module_ = nullptr;
  record_ = nullptr;
  create_instance_ = nullptr;
}

}  // namespace opx
