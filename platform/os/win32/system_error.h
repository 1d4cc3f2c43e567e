// LastFailure (os.h) from the Windows API's own error codes.
#pragma once

#include "platform/os/win32/windows_api.h"

#include <string>

namespace platform::win32 {

// Records LastFailure for `path` with the system's text for `error` and
// returns false. FormatMessageA answers in the ANSI code page, the one every
// text of the program is in.
bool Failed(const std::string& path, DWORD error = ::GetLastError());

}  // namespace platform::win32
