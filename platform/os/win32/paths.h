// The file API as the program's texts call for it: the ANSI entry points for
// the installer, whose paths are in the ANSI code page (936), the wide ones
// for a tool that works in UTF-8 (UseUtf8), so that a name the system's code
// page cannot spell still reaches its file. Each returns what its API
// function returns; a path that is no valid UTF-8 fails as the API would,
// with ERROR_NO_UNICODE_TRANSLATION.
#pragma once

#include "platform/os/win32/windows_api.h"

#include <optional>
#include <string>

namespace platform::win32 {

// True once UseUtf8 has been called (SetUtf8Texts).
bool Utf8Texts();
void SetUtf8Texts();

// UTF-8 to UTF-16 and back; nothing for a text that does not convert.
std::optional<std::wstring> WideFromUtf8(const std::string& text);
std::optional<std::string> Utf8FromWide(const wchar_t* text, std::size_t length);

HANDLE CreateFileAt(const std::string& path, DWORD access, DWORD sharing, DWORD disposition,
                    DWORD flags);
DWORD AttributesAt(const std::string& path);
BOOL DeleteFileAt(const std::string& path);
BOOL MoveFileAt(const std::string& from, const std::string& to, DWORD flags);
BOOL CreateDirectoryAt(const std::string& path);
BOOL RemoveDirectoryAt(const std::string& path);

}  // namespace platform::win32
