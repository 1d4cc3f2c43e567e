#include "platform/os/win32/windows_api.h"

#include <optional>
#include <string>

#include "platform/os/os.h"

namespace platform {

// Through UTF-16, as Windows converts between code pages.
std::optional<std::string> Utf8From936(const std::string& text) {
  constexpr unsigned CodePage936 = 936;
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int wide =
      MultiByteToWideChar(CodePage936, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CodePage936, MB_ERR_INVALID_CHARS, text.data(), length, utf16.data(), wide);
  const int narrow =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(narrow), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, utf8.data(), narrow, nullptr, nullptr);
  return utf8;
}

}  // namespace platform
