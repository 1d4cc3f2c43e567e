// The program's texts and paths at the Windows API.
//
// Inside the program a text or a path is a byte string in the program's code
// page: 936 for the installer, whose texts (its own and its description's)
// are stored in it, or UTF-8 for a tool that asked for it (UseUtf8). At the
// API every one of them goes through the wide entry points, converted
// explicitly from that code page: the ANSI ones would read the bytes in the
// system's own code page, which on a Windows set to another language (1252,
// 932, 65001) shows the Chinese texts as other characters and cannot name a
// directory outside that code page. The installer and the tools share these
// helpers.
//
// Each path function returns what its API function returns; a path that
// does not convert fails as the API would, with ERROR_NO_UNICODE_TRANSLATION.
#pragma once

#include "platform/os/win32/windows_api.h"

#include <optional>
#include <string>

namespace platform::win32 {

inline constexpr unsigned CodePage936 = 936;

// True once UseUtf8 has been called (SetUtf8Texts): the program's code page
// is UTF-8 (CP_UTF8) instead of 936.
bool Utf8Texts();
void SetUtf8Texts();
unsigned ProgramCodePage();

// A code page to UTF-16 and back, exactly: nothing for bytes that are no
// text of it, or for a character it cannot spell (an unpaired surrogate, for
// UTF-8).
std::optional<std::wstring> WideFrom(unsigned codePage, const std::string& text);
std::optional<std::string> NarrowFrom(unsigned codePage, const wchar_t* text, std::size_t length);

// The same in the program's code page.
std::optional<std::wstring> WideFromText(const std::string& text);
std::optional<std::string> TextFromWide(const wchar_t* text, std::size_t length);
// A path in the program's code page as the wide API takes it: nothing, too,
// for one that holds a zero, which would cut it short there.
std::optional<std::wstring> WidePath(const std::string& path);

// The same for what is only shown (a box, a caption, the system's reason):
// a byte or a character that does not convert becomes a stand-in character
// rather than losing the whole text.
std::wstring ShownWide(const std::string& text);
std::string ShownText(const wchar_t* text, std::size_t length);

HANDLE CreateFileAt(const std::string& path, DWORD access, DWORD sharing, DWORD disposition,
                    DWORD flags);
DWORD AttributesAt(const std::string& path);
BOOL DeleteFileAt(const std::string& path);
BOOL MoveFileAt(const std::string& from, const std::string& to, DWORD flags);
BOOL CreateDirectoryAt(const std::string& path);
BOOL RemoveDirectoryAt(const std::string& path);

}  // namespace platform::win32
