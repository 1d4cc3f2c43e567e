/*
 * Converts between byte strings and UTF-16 and hands converted paths to the wide file calls.
 * Everything rests on ToWide and ToNarrow, which report through a flag whether the text came
 * through whole: WideFrom and NarrowFrom turn a cleared flag into nullopt, while ShownWide and
 * ShownText ignore it and keep what there is. A path that WidePath rejects never reaches the
 * system, so the last error is set here for the caller to read. The code page hangs on one flag
 * for the whole process; texts converted before it is set are taken as 936.
 */
#include "platform/os/win32/paths.h"

#include "platform/os/os.h"

namespace platform::win32 {
namespace {

bool utf8Texts = false;

// Runs `wide` on the UTF-16 form of `path`; `failed` is what a path that
// does not convert gives.
template <typename Result, typename Wide>
Result AtPath(const std::string& path, Result failed, Wide wide) {
  const std::optional<std::wstring> converted = WidePath(path);
  if (!converted) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return failed;
  }
  // The pointer is good only while `wide` runs, as the string dies on return.
  return wide(converted->c_str());
}

// The first call, given no buffer, only measures; the second fills a string of that size. As the
// length is passed, no terminator is counted and a zero inside the text is converted like any
// other character.
std::wstring ToWide(unsigned codePage, DWORD flags, const std::string& text, bool& exact) {
  exact = true;
  // MultiByteToWideChar fails on a length of 0, so empty text has to be answered here to count as
  // exact.
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int wide = ::MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
  if (wide <= 0) {
    exact = false;
    return std::wstring();
  }
  std::wstring converted(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(codePage, flags, text.data(), length, converted.data(), wide);
  return converted;
}

std::string ToNarrow(unsigned codePage, DWORD flags, const wchar_t* text, std::size_t length,
                     bool& exact) {
  exact = true;
  if (length == 0) return std::string();
  const int wide = static_cast<int>(length);
  // Only a code page other than UTF-8 reports a character it could not spell.
  BOOL usedDefault = FALSE;
  // WideCharToMultiByte fails for UTF-8 if this pointer is not null.
  BOOL* const reportDefault = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const int narrow =
      ::WideCharToMultiByte(codePage, flags, text, wide, nullptr, 0, nullptr, reportDefault);
  if (narrow <= 0) {
    exact = false;
    return std::string();
  }
  std::string converted(static_cast<std::size_t>(narrow), '\0');
  ::WideCharToMultiByte(codePage, flags, text, wide, converted.data(), narrow, nullptr,
                        reportDefault);
  // The text with its default characters is still returned: NarrowFrom drops it, ShownText shows
  // it.
  if (usedDefault) exact = false;
  return converted;
}

}  // namespace

bool Utf8Texts() { return utf8Texts; }

void SetUtf8Texts() { utf8Texts = true; }

unsigned ProgramCodePage() { return utf8Texts ? CP_UTF8 : CodePage936; }

std::optional<std::wstring> WideFrom(unsigned codePage, const std::string& text) {
  bool exact = false;
  std::wstring converted = ToWide(codePage, MB_ERR_INVALID_CHARS, text, exact);
  if (!exact) return std::nullopt;
  return converted;
}

std::optional<std::string> NarrowFrom(unsigned codePage, const wchar_t* text, std::size_t length) {
  bool exact = false;
  // Each flag keeps a loss from passing as exact: for UTF-8 an unpaired surrogate makes the call
  // fail; for 936 a character without a match becomes the default character, which is reported,
  // instead of a look-alike, which would not be.
  const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  std::string converted = ToNarrow(codePage, flags, text, length, exact);
  if (!exact) return std::nullopt;
  return converted;
}

std::optional<std::wstring> WideFromText(const std::string& text) {
  return WideFrom(ProgramCodePage(), text);
}

std::optional<std::string> TextFromWide(const wchar_t* text, std::size_t length) {
  return NarrowFrom(ProgramCodePage(), text, length);
}

std::optional<std::wstring> WidePath(const std::string& path) {
  std::optional<std::wstring> converted = WideFromText(path);
  if (converted && converted->find(L'\0') != std::wstring::npos) return std::nullopt;
  return converted;
}

std::wstring ShownWide(const std::string& text) {
  bool exact = false;
  return ToWide(ProgramCodePage(), 0, text, exact);
}

std::string ShownText(const wchar_t* text, std::size_t length) {
  bool exact = false;
  return ToNarrow(ProgramCodePage(), 0, text, length, exact);
}

HANDLE CreateFileAt(const std::string& path, DWORD access, DWORD sharing, DWORD disposition,
                    DWORD flags) {
  return AtPath(path, INVALID_HANDLE_VALUE, [&](const wchar_t* p) {
    return ::CreateFileW(p, access, sharing, nullptr, disposition, flags, nullptr);
  });
}

DWORD AttributesAt(const std::string& path) {
  return AtPath(path, INVALID_FILE_ATTRIBUTES,
                [](const wchar_t* p) { return ::GetFileAttributesW(p); });
}

BOOL DeleteFileAt(const std::string& path) {
  return AtPath(path, BOOL(FALSE), [](const wchar_t* p) { return ::DeleteFileW(p); });
}

BOOL MoveFileAt(const std::string& from, const std::string& to, DWORD flags) {
  // Both names are converted before anything moves; AtPath takes only one.
  const std::optional<std::wstring> wideFrom = WidePath(from);
  const std::optional<std::wstring> wideTo = WidePath(to);
  if (!wideFrom || !wideTo) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return FALSE;
  }
  return ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), flags);
}

BOOL CreateDirectoryAt(const std::string& path) {
  return AtPath(path, BOOL(FALSE), [](const wchar_t* p) { return ::CreateDirectoryW(p, nullptr); });
}

BOOL RemoveDirectoryAt(const std::string& path) {
  return AtPath(path, BOOL(FALSE), [](const wchar_t* p) { return ::RemoveDirectoryW(p); });
}

}  // namespace platform::win32
