#include "tools/formtool/standard_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runtime/exception.h"

namespace formtool {
namespace {

// Raised with the errno of the call that failed, read before anything else
// can change it.
[[noreturn]] void Failed(int error) {
  // A stream in error without a reason of its own (errno 0) failed at the
  // device.
  throw platform::Exception(std::string("formtool: standard output: ") +
                            std::strerror(error != 0 ? error : EIO));
}

}  // namespace

void PrintOut(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Failed(errno);
}

void PrintOutF(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  errno = 0;
  const int printed = std::vfprintf(stdout, format, arguments);
  const int error = errno;
  va_end(arguments);
  if (printed < 0) Failed(error);
}

void FinishStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Failed(errno);
  // A file system may report a failed write only when the file is closed.
  // A standard output that was never open (EBADF) lost nothing: whatever
  // was written to it has failed above.
  errno = 0;
  if (std::fclose(stdout) != 0 && errno != EBADF) Failed(errno);
}

}  // namespace formtool
