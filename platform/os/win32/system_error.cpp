#include "platform/os/win32/system_error.h"

#include "platform/os/os.h"
#include "platform/os/win32/paths.h"

namespace platform::win32 {

bool Failed(const std::string& path, DWORD error) {
  // The system's text in UTF-16, in the program's code page for the messages
  // it goes into, so that no message mixes code pages. A character that code
  // page cannot spell is shown as a stand-in.
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length != 0 && text != nullptr ? ShownText(text, length) : std::string();
  if (reason.empty()) reason = "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in a line break, which would leave an empty line
  // in the box.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.pop_back();
  SetLastFailure(path, std::move(reason), static_cast<int>(error));
  return false;
}

}  // namespace platform::win32
