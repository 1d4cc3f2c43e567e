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
  std::string staged = posix::DirectoryOf(to) + PathDelim + posix::NewFilePattern;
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
  bool written = posix::CopyFrom(static_cast<int>(from.value), fromName, fd, to) &&
                 ((::fchmod(fd, posix::CreationMode()) == 0 && ::fsync(fd) == 0) || posix::Failed(to));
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
