#include "tools/formtool/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "tools/formtool/shown.h"

namespace formtool {
namespace {

// Raised with the errno of the call that failed, read before anything else
// can change it.
[[noreturn]] void Failed(int error) {
  // A stream in error without a reason of its own (errno 0) failed at the
  // device.
  throw platform::Exception(std::string("standard output: ") +
                            std::strerror(error != 0 ? error : EIO));
}

// `text` with each of its lines through Printable, the line breaks kept.
std::string PrintableLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines += Printable(text.substr(start, end - start));
    if (end < text.size()) lines += '\n';
    start = end + 1;
  }
  return lines;
}

}  // namespace

void PrintOut(std::string_view text) {
  const std::string printable = PrintableLines(text);
  // A console is given characters; a file or a pipe the UTF-8 bytes.
  switch (platform::WriteConsoleText(1, printable)) {
    case platform::ConsoleWrite::Written: return;
    case platform::ConsoleWrite::Failed:
      throw platform::Exception("standard output: " + platform::LastFailure().reason);
    case platform::ConsoleWrite::NotConsole: break;
  }
  errno = 0;
  if (std::fwrite(printable.data(), 1, printable.size(), stdout) != printable.size()) Failed(errno);
}

void PrintOutF(const char* format, ...) {
  // Formatted whole first, so that a console is given whole characters.
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list measuring;
  va_copy(measuring, arguments);
  errno = 0;
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
  }
  const int error = errno;
  va_end(arguments);
  if (length < 0) Failed(error);
  PrintOut(text);
}

void PrintError(std::string_view text) {
  const std::string printable = PrintableLines(text);
  if (platform::WriteConsoleText(2, printable) != platform::ConsoleWrite::NotConsole) return;
  std::fwrite(printable.data(), 1, printable.size(), stderr);
}

void FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Failed(errno);
}

void FinishStandardOutput() {
  FlushStandardOutput();
  // A file system may report a failed write only when the file is closed.
  // A standard output that was never open (EBADF) lost nothing: whatever
  // was written to it has failed above.
  errno = 0;
  if (std::fclose(stdout) != 0 && errno != EBADF) Failed(errno);
}

}  // namespace formtool
