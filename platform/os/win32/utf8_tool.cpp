// A tool that works in UTF-8 on Windows: its arguments from the wide command
// line, its console given characters. Apart from the file services so that
// the installer, which calls neither, links none of it (nor shell32).
#include "platform/os/win32/windows_api.h"

#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/paths.h"
#include "platform/os/win32/system_error.h"

namespace platform {

std::vector<std::string> UseUtf8(int argc, char** argv) {
  win32::SetUtf8Texts();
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
    std::optional<std::string> converted =
        win32::NarrowFrom(CP_UTF8, argument.data(), argument.size());
    arguments.push_back(converted ? std::move(*converted)
                                  : (i < argc ? std::string(argv[i]) : std::string()));
  }
  ::LocalFree(wide);
  return arguments;
}

bool IsTerminal(int stream) {
  const HANDLE handle = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

ConsoleWrite WriteConsoleText(int stream, const std::string& text) {
  if (!IsTerminal(stream)) return ConsoleWrite::NotConsole;
  const HANDLE handle = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  std::optional<std::wstring> wide = win32::WideFrom(CP_UTF8, text);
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
