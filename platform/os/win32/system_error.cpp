#include "platform/os/win32/system_error.h"

#include "platform/os/os.h"
#include "platform/os/win32/paths.h"

namespace platform::win32 {

namespace {

// The system's text in UTF-8, for a tool that works in it.
std::optional<std::string> Utf8Reason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::optional<std::string> reason;
  if (length != 0 && text != nullptr) reason = Utf8FromWide(text, length);
  if (text != nullptr) ::LocalFree(text);
  return reason;
}

}  // namespace

bool Failed(const std::string& path, DWORD error) {
  if (Utf8Texts()) {
    std::string reason = Utf8Reason(error).value_or("error " + std::to_string(error));
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
      reason.pop_back();
    SetLastFailure(path, std::move(reason));
    return false;
  }
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason =
      length != 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in a line break, which would leave an empty line
  // in the box.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.pop_back();
  SetLastFailure(path, std::move(reason));
  return false;
}

}  // namespace platform::win32
