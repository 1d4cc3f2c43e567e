#include "platform/os/win32/paths.h"

#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/system_error.h"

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

namespace platform {

std::vector<std::string> UseUtf8(int argc, char** argv) {
  win32::utf8Texts = true;
  // The wide command line: the ANSI one has lost every character that the
  // system's code page cannot spell.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return {argv, argv + argc};
  for (int i = 0; i < count; ++i) {
    const std::wstring argument(wide[i]);
    // Windows passes any UTF-16, unpaired surrogates too; such an argument
    // keeps its ANSI form, which names no file the wide one would.
    std::optional<std::string> converted = win32::Utf8FromWide(argument.data(), argument.size());
    arguments.push_back(converted ? std::move(*converted)
                                  : (i < argc ? std::string(argv[i]) : std::string()));
  }
  ::LocalFree(wide);
  return arguments;
}

ConsoleWrite WriteConsoleText(int stream, const std::string& text) {
  const HANDLE handle = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !::GetConsoleMode(handle, &mode))
    return ConsoleWrite::NotConsole;
  std::optional<std::wstring> wide = win32::WideFromUtf8(text);
  if (!wide) {
    // Bytes that are no UTF-8 are shown one character each, as code page
    // 1252 would, rather than not at all.
    wide.emplace();
    for (const char c : text) wide->push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  }
  std::size_t done = 0;
  while (done < wide->size()) {
    DWORD written = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(wide->size() - done, 8192));
    if (!::WriteConsoleW(handle, wide->data() + done, ask, &written, nullptr)) {
      win32::Failed("", ::GetLastError());
      return ConsoleWrite::Failed;
    }
    if (written == 0) {
      win32::Failed("", ERROR_WRITE_FAULT);
      return ConsoleWrite::Failed;
    }
    done += written;
  }
  return ConsoleWrite::Written;
}

}  // namespace platform
