#include "platform/os/win32/windows_api.h"

#include <optional>
#include <string>

#include "platform/os/os.h"
#include "platform/os/win32/paths.h"

namespace platform {

// Through UTF-16, as Windows converts between code pages.
std::optional<std::string> Utf8From936(const std::string& text) {
  const std::optional<std::wstring> utf16 = win32::WideFrom(win32::CodePage936, text);
  if (!utf16) return std::nullopt;
  return win32::NarrowFrom(CP_UTF8, utf16->data(), utf16->size());
}

}  // namespace platform
