// Whole-file replacement and CopyFile.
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

bool ReplaceFile(const std::string& target, bool replaceExisting, mode_t mode,
                 const std::function<bool(int fd)>& fill) {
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
  bool placed = false;
  posix::InterruptionsDeferred deferred;
  if (written) {
    // link() refuses an existing name, whatever stands there.
    placed = (replaceExisting ? ::rename(newFile.c_str(), target.c_str()) == 0
                              : ::link(newFile.c_str(), target.c_str()) == 0) ||
             posix::Failed(target);
  }
  if (!placed || !replaceExisting) ::unlink(newFile.c_str());
  KeepOnInterruption(newFile);
  return placed;
}

}  // namespace posix

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return posix::Failed(from);
  struct stat info {};
  struct stat existing {};
  bool copied = false;
  if (::fstat(source, &info) != 0) {
    posix::Failed(from);
  } else if (!S_ISREG(info.st_mode)) {
    posix::Failed(from, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  } else if (failIfExists && ::lstat(to.c_str(), &existing) == 0) {
    posix::Failed(to, EEXIST);
  } else {
    copied = posix::ReplaceFile(to, !failIfExists, posix::CreationMode(),
                                [&](int fd) { return posix::CopyFrom(source, from, fd, to); });
  }
  ::close(source);
  return copied;
}

}  // namespace platform
