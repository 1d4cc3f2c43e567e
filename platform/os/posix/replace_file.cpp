// Whole-file replacement, and the copying that the staged copy shares.
#include "platform/os/posix/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/os.h"
#include "platform/os/posix/interruption.h"
#include "platform/os/posix/system.h"

namespace platform {
namespace {

constexpr std::size_t CopyBufferSize = 64 * 1024;
constexpr mode_t NewFileMode = 0666;

}  // namespace

namespace posix {

std::string DirectoryOf(const std::string& path) {
  const std::size_t delim = path.rfind(PathDelim);
  return delim == std::string::npos ? std::string(".") : path.substr(0, delim);
}

mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return NewFileMode & ~mask;
}

// pread, so that the source's own position does not matter and is left
// alone.
bool CopyFrom(int from, const std::string& fromName, int to, const std::string& target) {
  char buffer[CopyBufferSize];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(fromName);
    if (n == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) return Failed(target);
    offset += n;
  }
}

bool WriteAll(int fd, const void* bytes, std::size_t count) {
  const auto* next = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    next += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplaceFile(const std::string& target, mode_t mode, const std::function<bool(int fd)>& fill) {
  std::string newFile = posix::DirectoryOf(target) + PathDelim + posix::NewFilePattern;
  int fd;
  {
    posix::InterruptionsDeferred deferred;
    fd = ::mkostemp(newFile.data(), O_CLOEXEC);
    if (fd < 0) return posix::Failed(target);
    if (!posix::Registered(newFile)) {
      ::close(fd);
      ::unlink(newFile.c_str());
      return false;
    }
  }
  // A failure of fill() has been recorded by it; the target is what the
  // user knows, so the others name it rather than the passing new name.
  bool written =
      fill(fd) && ((::fchmod(fd, mode) == 0 && ::fsync(fd) == 0) || posix::Failed(target));
  const bool closed = ::close(fd) == 0;
  if (written && !closed) written = posix::Failed(target);
  posix::InterruptionsDeferred deferred;
  const bool placed =
      written && (::rename(newFile.c_str(), target.c_str()) == 0 || posix::Failed(target));
  if (!placed) ::unlink(newFile.c_str());
  KeepOnInterruption(newFile);
  return placed;
}

}  // namespace posix

}  // namespace platform
