// LastFailure (os.h) from the Windows API's own error codes.
#pragma once

#include "platform/os/win32/windows_api.h"

#include <string>

namespace platform::win32 {

// Records LastFailure for `path` with the system's text for `error` and
// returns false. The text is FormatMessageW's, in the program's code page
// (paths.h).
bool Failed(const std::string& path, DWORD error = ::GetLastError());

}  // namespace platform::win32
