// StageCopy and PlaceFile: a copy read through a file already open, written
// beside its target and put in place only when the caller says so.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/os.h"
#include "platform/os/posix/interruption.h"
#include "platform/os/posix/replace_file.h"
#include "platform/os/posix/system.h"

namespace platform {
namespace {

constexpr const char* StagedFilePattern = ".quorvex-new-XXXXXX";
constexpr std::size_t CopyBufferSize = 64 * 1024;
constexpr mode_t NewFileMode = 0666;

std::string DirectoryOf(const std::string& path) {
  const std::size_t delim = path.rfind(PathDelim);
  return delim == std::string::npos ? std::string(".") : path.substr(0, delim);
}

// The source is an owner-only temporary file; what is installed is a new
// file and gets the rights that any new file gets.
mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return NewFileMode & ~mask;
}

// pread, so that the source's own position does not matter and is left
// alone. Records which side failed.
bool CopyFrom(int from, const std::string& fromName, int to, const std::string& target) {
  char buffer[CopyBufferSize];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(from, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return posix::Failed(fromName);
    if (n == 0) return true;
    if (!posix::WriteAll(to, buffer, static_cast<std::size_t>(n))) return posix::Failed(target);
    offset += n;
  }
}

}  // namespace

std::optional<std::string> StageCopy(FileHandle from, const std::string& fromName,
                                     const std::string& to) {
  struct stat info {};
  if (!from.Valid() || ::fstat(static_cast<int>(from.value), &info) != 0) {
    posix::Failed(fromName, from.Valid() ? errno : EBADF);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    posix::Failed(fromName, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    return std::nullopt;
  }
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    posix::Failed(to, EISDIR);
    return std::nullopt;
  }
  std::string staged = DirectoryOf(to) + PathDelim + StagedFilePattern;
  int fd;
  {
    posix::InterruptionsDeferred deferred;
    // mkostemp creates exclusively: nothing planted under the name is opened.
    fd = ::mkostemp(staged.data(), O_CLOEXEC);
    if (fd < 0) {
      posix::Failed(to);
      return std::nullopt;
    }
    if (!posix::Registered(staged)) {
      ::close(fd);
      ::unlink(staged.c_str());
      return std::nullopt;
    }
  }
  bool written = CopyFrom(static_cast<int>(from.value), fromName, fd, to) &&
                 ((::fchmod(fd, CreationMode()) == 0 && ::fsync(fd) == 0) || posix::Failed(to));
  if (::close(fd) != 0 && written) written = posix::Failed(to);
  if (written) return staged;
  posix::InterruptionsDeferred deferred;
  ::unlink(staged.c_str());
  KeepOnInterruption(staged);
  return std::nullopt;
}

bool PlaceFile(const std::string& staged, const std::string& to) {
  posix::InterruptionsDeferred deferred;
  if (::rename(staged.c_str(), to.c_str()) != 0) return posix::Failed(to);
  KeepOnInterruption(staged);
  return true;
}

}  // namespace platform
