// The executable's RCDATA resources and the Input Method Manager.
#include "platform/os/win32/windows_api.h"

#include "platform/os/os.h"
#include "platform/os/win32/paths.h"
#include "platform/os/win32/system_error.h"

namespace platform {
namespace {

// RT_RCDATA in its ANSI form, whatever UNICODE says.
const LPCSTR RcDataType = MAKEINTRESOURCEA(10);

}  // namespace

RcData FindRcData(const std::string& name) {
  const HRSRC resource = ::FindResourceA(nullptr, name.c_str(), RcDataType);
  if (resource == nullptr) return {};
  const HGLOBAL loaded = ::LoadResource(nullptr, resource);
  const void* bytes = loaded == nullptr ? nullptr : ::LockResource(loaded);
  if (bytes == nullptr) return {};
  return RcData(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes),
                                              ::SizeofResource(nullptr, resource)),
                loaded);
}

RcData::~RcData() {
  if (handle_ != nullptr) ::FreeResource(static_cast<HGLOBAL>(handle_));
}

std::uintptr_t ImmInstallIME(const std::string& imeFileName, const std::string& layoutText) {
  const std::optional<std::wstring> file = win32::WidePath(imeFileName);
  const std::optional<std::wstring> text = win32::WideFromText(layoutText);
  if (!file || !text) {
    win32::Failed(imeFileName, ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  const HKL layout = ::ImmInstallIMEW(file->c_str(), text->c_str());
  if (layout == nullptr) win32::Failed(imeFileName);
  return reinterpret_cast<std::uintptr_t>(layout);
}

}  // namespace platform
