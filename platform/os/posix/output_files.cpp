// Whole-file outputs: a new file made exclusively beside its target, then
// renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"
#include "platform/os/posix/interruption.h"
#include "platform/os/posix/system.h"

namespace platform {
namespace {

constexpr mode_t PermissionBits = 0777;

// A file replaced in place of `to` hands its permissions on, so that an
// output kept private (0600) stays private when it is written again. Only
// a regular file counts: a link standing there is replaced as a new name
// would be, and the file it leads to has no say. The new file is changed
// through a descriptor of its own, opened without following a link, so that
// nothing put under its name meanwhile is changed instead.
bool TakePermissionsOf(const std::string& to, const std::string& from) {
  struct stat replaced {};
  if (::lstat(to.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) return true;
  const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return posix::Failed(to);
  struct stat made {};
  const bool changed = (::fstat(fd, &made) == 0 && S_ISREG(made.st_mode) &&
                        ::fchmod(fd, replaced.st_mode & PermissionBits) == 0) ||
                       posix::Failed(to);
  ::close(fd);
  return changed;
}

}  // namespace

PathKind PathKindAt(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISLNK(info.st_mode)) return PathKind::Link;
  return S_ISREG(info.st_mode) ? PathKind::File : PathKind::Other;
}

CreateResult CreateExclusive(const std::string& path, FileHandle& file) {
  // The umask applies to 0666 as it does to any file a program creates.
  int fd = -1;
  const CreateResult result = posix::CreateRegistered(path, O_WRONLY, 0666, fd);
  if (result == CreateResult::Created) file = FileHandle{fd};
  return result;
}

bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
  posix::InterruptionsDeferred deferred;
  if (replaceExisting) {
    if (!TakePermissionsOf(to, from)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) return posix::Failed(to);
  } else {
    // link() refuses a name that anything stands under, a dangling link too,
    // where rename() would replace it.
    if (::link(from.c_str(), to.c_str()) != 0) return posix::Failed(to);
    ::unlink(from.c_str());
  }
  KeepOnInterruption(from);
  return true;
}

bool MakeDirectory(const std::string& path) {
  posix::InterruptionsDeferred deferred;
  // mkdir() fails on any name taken, a dangling link too; the umask applies
  // as it does to any directory a program creates.
  if (::mkdir(path.c_str(), PermissionBits) != 0) return posix::Failed(path);
  if (!posix::Registered(path, true)) {
    ::rmdir(path.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
