#include "tools/module/host_module.h"

#include <string>

#include "tools/batch/diagnostics.h"

#if defined(_WIN32)
#include <vector>

#include "platform/win32.h"
#include "platform/windows_text.h"
#else
#include "record_module/module.h"
#endif

namespace opx::tool {
namespace {

#if defined(_WIN32)
// The module file that the Windows build loads by default, from the folder of
// the running program rather than the current one; asked for by the wide
// call, since the folder may have any name ("Tools – 2026").
std::string DefaultModulePath() {
  std::vector<wchar_t> program(MAX_PATH);
  DWORD length = 0;
  // The call cuts the name to fit and says so only by filling the buffer.
  while ((length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()))) ==
             program.size() &&
         program.size() < 32768)
    program.resize(program.size() * 2);
  std::wstring path(program.data(), length);
  const std::size_t slash = path.find_last_of(L"\\/");
  path.erase(slash == std::wstring::npos ? 0 : slash + 1);
  return Utf8FromWide(path + L"opxdec.kpi");
}
#endif

}  // namespace

std::unique_ptr<HostModule> HostModule::Load(const std::string& path) {
  std::unique_ptr<HostModule> module(new HostModule());
  module->foreign_ = !path.empty();
#if !defined(_WIN32)
  if (path.empty()) {
    module->record_ = kmp_GetTestModule();
    return module;
  }
  const std::string& file = path;
#else
  const std::string file = path.empty() ? DefaultModulePath() : path;
#endif
  std::string reason;
  if (!module->loader_.Load(file)) {
    reason = module->loader_.error();
  } else if (module->loader_.create_instance() != nullptr) {
    module->CreateDecoderModule(reason);
  } else {
    module->record_ = module->loader_.record();
  }
  if (!reason.empty()) {
    ReportFileError(file, "cannot load the module: " + reason);
    return nullptr;
  }
  return module;
}

bool HostModule::CreateDecoderModule(std::string& reason) {
  void* object = nullptr;
  const hostapi::Result result = loader_.create_instance()(&hostapi::kDecoderModuleId, &object, nullptr);
  if (result != hostapi::kOk || object == nullptr) {
    reason = std::string(hostapi::kCreateInstanceExportName) + " made no decoder module";
    return false;
  }
  decoder_module_ = static_cast<hostapi::DecoderModuleInterface*>(object);
  const hostapi::DecoderModuleInfo* info = nullptr;
  decoder_module_->GetModuleInfo(&info);
  if (info == nullptr || info->module_version != hostapi::kDecoderModuleVersion) {
    reason = "the decoder module is not of version " + std::to_string(hostapi::kDecoderModuleVersion);
    return false;
  }
  return true;
}

HostModule::~HostModule() {
  if (decoder_module_ != nullptr) decoder_module_->Release();
}

bool HostModule::reentrant() const {
  if (record_ != nullptr) return record_->reentrant != 0;
  const hostapi::DecoderModuleInfo* info = nullptr;
  decoder_module_->GetModuleInfo(&info);
  return info != nullptr && info->multiple_instances == hostapi::kAnyNumberOfInstances;
}

}  // namespace opx::tool
