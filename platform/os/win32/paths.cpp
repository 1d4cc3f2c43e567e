#include "platform/os/win32/paths.h"

#include "platform/os/os.h"

namespace platform::win32 {
namespace {

bool utf8Texts = false;

// Runs `wide` on the UTF-16 form of `path` in UTF-8 mode, `ansi` on the path
// as it is otherwise; `failed` is what a path that does not convert gives.
template <typename Result, typename Wide, typename Ansi>
Result AtPath(const std::string& path, Result failed, Wide wide, Ansi ansi) {
  if (!utf8Texts) return ansi(path.c_str());
  const std::optional<std::wstring> converted = WideFromUtf8(path);
  if (!converted) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return failed;
  }
  return wide(converted->c_str());
}

}  // namespace

bool Utf8Texts() { return utf8Texts; }

void SetUtf8Texts() { utf8Texts = true; }

std::optional<std::wstring> WideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length,
                                         nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring converted(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, converted.data(),
                        wide);
  // A zero inside would cut the path short at the API.
  if (converted.find(L'\0') != std::wstring::npos) return std::nullopt;
  return converted;
}

std::optional<std::string> Utf8FromWide(const wchar_t* text, std::size_t length) {
  if (length == 0) return std::string();
  const int wide = static_cast<int>(length);
  const int narrow = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wide, nullptr, 0,
                                           nullptr, nullptr);
  if (narrow <= 0) return std::nullopt;
  std::string converted(static_cast<std::size_t>(narrow), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wide, converted.data(), narrow,
                        nullptr, nullptr);
  return converted;
}

HANDLE CreateFileAt(const std::string& path, DWORD access, DWORD sharing, DWORD disposition,
                    DWORD flags) {
  return AtPath(
      path, INVALID_HANDLE_VALUE,
      [&](const wchar_t* p) {
        return ::CreateFileW(p, access, sharing, nullptr, disposition, flags, nullptr);
      },
      [&](const char* p) {
        return ::CreateFileA(p, access, sharing, nullptr, disposition, flags, nullptr);
      });
}

DWORD AttributesAt(const std::string& path) {
  return AtPath(
      path, INVALID_FILE_ATTRIBUTES, [](const wchar_t* p) { return ::GetFileAttributesW(p); },
      [](const char* p) { return ::GetFileAttributesA(p); });
}

BOOL DeleteFileAt(const std::string& path) {
  return AtPath(
      path, BOOL(FALSE), [](const wchar_t* p) { return ::DeleteFileW(p); },
      [](const char* p) { return ::DeleteFileA(p); });
}

BOOL MoveFileAt(const std::string& from, const std::string& to, DWORD flags) {
  if (!utf8Texts) return ::MoveFileExA(from.c_str(), to.c_str(), flags);
  const std::optional<std::wstring> wideFrom = WideFromUtf8(from);
  const std::optional<std::wstring> wideTo = WideFromUtf8(to);
  if (!wideFrom || !wideTo) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  return ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), flags);
}

BOOL CreateDirectoryAt(const std::string& path) {
  return AtPath(
      path, BOOL(FALSE), [](const wchar_t* p) { return ::CreateDirectoryW(p, nullptr); },
      [](const char* p) { return ::CreateDirectoryA(p, nullptr); });
}

BOOL RemoveDirectoryAt(const std::string& path) {
  return AtPath(
      path, BOOL(FALSE), [](const wchar_t* p) { return ::RemoveDirectoryW(p); },
      [](const char* p) { return ::RemoveDirectoryA(p); });
}

}  // namespace platform::win32
