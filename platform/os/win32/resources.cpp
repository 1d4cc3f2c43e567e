// The executable's RCDATA resources and the Input Method Manager.
#include "platform/os/win32/windows_api.h"

#include <cwchar>

#include "platform/os/os.h"
#include "platform/os/win32/paths.h"
#include "platform/os/win32/system_error.h"

namespace platform {
namespace {

// RT_RCDATA in its ANSI form, whatever UNICODE says.
const LPCSTR RcDataType = MAKEINTRESOURCEA(10);

// Where the Input Method Manager registers a layout: this key, then the
// layout's eight hexadecimal digits.
constexpr wchar_t KeyboardLayouts[] = L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\";
constexpr std::size_t LayoutDigits = 8;

// The layout that the last ImmInstallIME installed, which alone may be
// taken back.
std::uintptr_t LastLayout = 0;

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

std::uintptr_t ImmInstallIME(FileHandle module, const std::string& imeFileName,
                             const std::string& layoutText) {
  // The call takes the name; the caller's handle, sharing only reading,
  // keeps the file under it what was copied.
  if (!module.Valid()) {
    win32::Failed(imeFileName, ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::optional<std::wstring> file = win32::WidePath(imeFileName);
  const std::optional<std::wstring> text = win32::WideFromText(layoutText);
  if (!file || !text) {
    win32::Failed(imeFileName, ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  const HKL layout = ::ImmInstallIMEW(file->c_str(), text->c_str());
  if (layout == nullptr) win32::Failed(imeFileName);
  if (layout != nullptr) LastLayout = reinterpret_cast<std::uintptr_t>(layout);
  return reinterpret_cast<std::uintptr_t>(layout);
}

bool UndoImmInstallIME(std::uintptr_t layout) {
  if (layout == 0 || layout != LastLayout) {
    win32::Failed("", ERROR_INVALID_PARAMETER);
    return false;
  }
  LastLayout = 0;
  ::UnloadKeyboardLayout(reinterpret_cast<HKL>(layout));
  wchar_t key[sizeof KeyboardLayouts / sizeof *KeyboardLayouts + LayoutDigits];
  std::swprintf(key, sizeof key / sizeof *key, L"%ls%08lX", KeyboardLayouts,
                static_cast<unsigned long>(layout & 0xFFFFFFFFu));
  const LSTATUS status = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
  if (status != ERROR_SUCCESS) return win32::Failed("", static_cast<DWORD>(status));
  return true;
}

}  // namespace platform
