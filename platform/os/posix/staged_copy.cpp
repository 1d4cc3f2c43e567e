// StageCopy and PlaceFile: a copy read through a file already open, written
// beside its target in an open directory and put in place only when the
// caller says so.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"
#include "platform/os/posix/interruption.h"
#include "platform/os/posix/replace_file.h"
#include "platform/os/posix/system.h"

namespace platform {
namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why renameat() could not replace what stands at `name` now, or 0: a
// directory, or in a directory with the sticky bit a file that neither this
// user nor the directory's owner owns (only those may remove it there; root
// may remove any).
int Irreplaceable(int directory, const std::string& name) {
  struct stat existing {};
  if (::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (S_ISDIR(existing.st_mode)) return EISDIR;
  struct stat parent {};
  if (::fstat(directory, &parent) != 0) return errno;
  const uid_t user = ::geteuid();
  const bool removable = (parent.st_mode & S_ISVTX) == 0 || user == 0 || existing.st_uid == user ||
                         parent.st_uid == user;
  return removable ? 0 : EPERM;
}

}  // namespace

std::optional<StagedFile> StageCopy(FileHandle from, const std::string& fromName,
                                    const Directory& directory, const std::string& name) {
  StagedFile file{name, posix::PathIn(directory.path, name), {}, {}, false};
  struct stat info {};
  if (!from.Valid() || ::fstat(Fd(from.value), &info) != 0) {
    posix::Failed(fromName, from.Valid() ? errno : EBADF);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    posix::Failed(fromName, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    return std::nullopt;
  }
  if (const int error = Irreplaceable(Fd(directory.handle), name)) {
    posix::Failed(file.target, error);
    return std::nullopt;
  }
  const int fd = posix::CreateFresh(Fd(directory.handle), directory.path, file.target, file.staged);
  if (fd < 0) return std::nullopt;
  file.file = FileHandle{fd};
  try {
    if (posix::CopyFrom(Fd(from.value), fromName, fd, file.target) &&
        ((::fchmod(fd, posix::CreationMode()) == 0 && ::fsync(fd) == 0) ||
         posix::Failed(file.target)))
      return file;
  } catch (...) {
    DiscardFile(directory, file);
    throw;
  }
  DiscardFile(directory, file);
  return std::nullopt;
}

bool PlaceFile(const Directory& directory, StagedFile& file) {
  const std::string staged = posix::PathIn(directory.path, file.staged);
  posix::InterruptionsDeferred deferred;
  if (::renameat(Fd(directory.handle), file.staged.c_str(), Fd(directory.handle),
                 file.name.c_str()) != 0)
    return posix::Failed(file.target);
  file.placed = true;
  KeepOnInterruption(staged);
  // Until it is kept: a copy put in place only to be handed on (the
  // module's, in the private directory) goes at an interruption as well.
  posix::RegisteredIn(Fd(directory.handle), file.name, file.target);
  return true;
}

void DiscardFile(const Directory& directory, StagedFile& file) {
  if (!file.placed) {
    posix::RemoveFresh(Fd(directory.handle), directory.path, file.staged);
  } else {
    // Only the file placed: whatever has taken its name since is left alone.
    struct stat placed {
    }, standing{};
    posix::InterruptionsDeferred deferred;
    if (::fstat(Fd(file.file.value), &placed) == 0 &&
        ::fstatat(Fd(directory.handle), file.name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(placed, standing))
      ::unlinkat(Fd(directory.handle), file.name.c_str(), 0);
  }
  KeepFile(file);
}

void KeepFile(StagedFile& file) {
  if (file.placed) KeepOnInterruption(file.target);
  if (file.file.Valid()) ::close(Fd(file.file.value));
  file.file = {};
}

}  // namespace platform
