// Whole-file outputs: a new file made exclusively beside its target, then
// renamed into place, every name reached through the directory's descriptor.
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

int Fd(DirectoryHandle directory) { return static_cast<int>(directory.value); }

bool IsStream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

// A file of this user's replaced in place of `to` hands its permissions
// on, so that an output kept private (0600) stays private when it is
// written again; any other output gets those of a new file. Only a regular
// file counts: a link standing there is replaced as a new name
// would be, and the file it leads to has no say. The new file is changed
// through a descriptor of its own, opened without following a link, so that
// nothing put under its name meanwhile is changed instead.
bool TakePermissionsOf(int at, const std::string& to, const std::string& from) {
  struct stat replaced {};
  if (::fstatat(at, to.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(replaced.st_mode))
    return true;
  // Another user's file has no say: one planted 0666 in a shared directory
  // would otherwise make whatever replaces it writable by that user.
  if (replaced.st_uid != ::geteuid()) return true;
  const int fd = ::openat(at, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return posix::Failed(to);
  struct stat made {};
  const bool changed = (::fstat(fd, &made) == 0 && S_ISREG(made.st_mode) &&
                        ::fchmod(fd, replaced.st_mode & PermissionBits) == 0) ||
                       posix::Failed(to);
  ::close(fd);
  return changed;
}

}  // namespace

DirectoryHandle OpenDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    posix::Failed(path);
    return {};
  }
  return DirectoryHandle{fd};
}

void CloseDirectory(DirectoryHandle directory) {
  if (directory.Valid()) ::close(Fd(directory));
}

DirectoryHandle MakeDirectory(DirectoryHandle parent, const std::string& name,
                              const std::string& path) {
  posix::InterruptionsDeferred deferred;
  posix::ReservedDescriptor forOpening(Fd(parent));
  // mkdirat() fails on any name taken, a dangling link too; the umask
  // applies as it does to any directory a program creates.
  if (!forOpening || ::mkdirat(Fd(parent), name.c_str(), PermissionBits) != 0) {
    posix::Failed(path);
    return {};
  }
  if (!posix::RegisteredAt(Fd(parent), name, true)) {
    ::unlinkat(Fd(parent), name.c_str(), AT_REMOVEDIR);
    return {};
  }
  forOpening.Release();
  // Made and opened are two steps: whoever may write to the parent may put a
  // link or a directory of their own under the name in between. Neither is
  // taken for the one made here; the one made here, if moved away, is left.
  const int fd =
      ::openat(Fd(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat made {};
  const int error = fd < 0                                                 ? errno
                    : ::fstat(fd, &made) != 0                              ? errno
                    : made.st_uid != ::geteuid() || !S_ISDIR(made.st_mode) ? EEXIST
                                                                           : 0;
  if (error == 0) return DirectoryHandle{fd};
  if (fd >= 0) ::close(fd);
  posix::Failed(path, error == ELOOP || error == ENOTDIR ? EEXIST : error);
  posix::KeepOnInterruptionAt(Fd(parent), name);
  return {};
}

bool RemoveDirectory(DirectoryHandle parent, const std::string& name) {
  posix::InterruptionsDeferred deferred;
  const bool removed =
      ::unlinkat(Fd(parent), name.c_str(), AT_REMOVEDIR) == 0 || posix::Failed(name);
  posix::KeepOnInterruptionAt(Fd(parent), name);
  return removed;
}

PathKind PathKindAt(DirectoryHandle directory, const std::string& name, bool followLink) {
  struct stat info {};
  if (name.empty() ||
      ::fstatat(Fd(directory), name.c_str(), &info, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return PathKind::Missing;
  if (S_ISLNK(info.st_mode)) return PathKind::Link;
  if (S_ISREG(info.st_mode)) return PathKind::File;
  return IsStream(info.st_mode) ? PathKind::Stream : PathKind::Other;
}

namespace {

// In a directory that everyone may write to and only owners may clean up
// (the sticky bit: /tmp), a pipe or a link standing under a name may have
// been planted by another user to receive what is written there. Whatever
// the kernel's protected_fifos setting, such a name is opened for writing
// only when it, and what it leads to, belong to this user or to the
// directory's owner. `followed` is what the name leads to.
bool PlantedByAnotherUser(int at, const std::string& name, const struct stat& followed) {
  struct stat directory {};
  struct stat entry {};
  if (::fstat(at, &directory) != 0 || ::fstatat(at, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return true;
  if ((directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
  const auto trusted = [&](uid_t owner) {
    return owner == ::geteuid() || owner == directory.st_uid;
  };
  return !trusted(entry.st_uid) || !trusted(followed.st_uid);
}

}  // namespace

FileHandle OpenStream(DirectoryHandle directory, const std::string& name, const std::string& path) {
  struct stat before {};
  if (::fstatat(Fd(directory), name.c_str(), &before, 0) != 0) {
    posix::Failed(path);
    return {};
  }
  if (PlantedByAnotherUser(Fd(directory), name, before)) {
    SetLastFailure(path, "it belongs to another user, in a directory that others may write to",
                   EACCES);
    return {};
  }
  // No O_CREAT, no O_TRUNC: a regular file swapped in meanwhile is left as
  // it was. Opening a pipe waits for its reader, as a shell's redirection
  // does.
  const int fd = ::openat(Fd(directory), name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    posix::Failed(path);
    return {};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !IsStream(info.st_mode) || info.st_dev != before.st_dev ||
      info.st_ino != before.st_ino) {
    posix::Failed(path, EEXIST);
    ::close(fd);
    return {};
  }
  return FileHandle{fd};
}

FileHandle StandardOutput() { return FileHandle{STDOUT_FILENO}; }

bool IsStandardOutput(DirectoryHandle directory, const std::string& name) {
  struct stat named {};
  struct stat output {};
  return ::fstatat(Fd(directory), name.c_str(), &named, 0) == 0 &&
         ::fstat(STDOUT_FILENO, &output) == 0 && named.st_dev == output.st_dev &&
         named.st_ino == output.st_ino;
}

CreateResult CreateExclusive(DirectoryHandle directory, const std::string& name, FileHandle& file) {
  posix::InterruptionsDeferred deferred;
  // The umask applies to 0666 as it does to any file a program creates.
  const int fd = ::openat(Fd(directory), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    posix::Failed(name, error);
    return error == EEXIST ? CreateResult::NameTaken : CreateResult::Failed;
  }
  if (!posix::RegisteredAt(Fd(directory), name)) {
    ::close(fd);
    ::unlinkat(Fd(directory), name.c_str(), 0);
    return CreateResult::Failed;
  }
  file = FileHandle{fd};
  return CreateResult::Created;
}

bool RenameFile(DirectoryHandle directory, const std::string& from, const std::string& to,
                bool replaceExisting, bool staysRemovable) {
  const int at = Fd(directory);
  posix::InterruptionsDeferred deferred;
  // Registered before the name is taken, under the same deferral: an
  // interruption finds the file under one of its two names.
  if (staysRemovable && !posix::RegisteredAt(at, to)) return false;
  const auto failed = [&] {
    if (staysRemovable) posix::KeepOnInterruptionAt(at, to);
    return posix::Failed(to);
  };
  if (replaceExisting) {
    if (!TakePermissionsOf(at, to, from)) return failed();
    if (::renameat(at, from.c_str(), at, to.c_str()) != 0) return failed();
  } else {
    // linkat() refuses a name that anything stands under, a dangling link
    // too, where renameat() would replace it.
    if (::linkat(at, from.c_str(), at, to.c_str(), 0) != 0) return failed();
    ::unlinkat(at, from.c_str(), 0);
  }
  posix::KeepOnInterruptionAt(at, from);
  return true;
}

bool DeleteFile(DirectoryHandle directory, const std::string& name) {
  posix::InterruptionsDeferred deferred;
  const bool deleted = ::unlinkat(Fd(directory), name.c_str(), 0) == 0 || posix::Failed(name);
  posix::KeepOnInterruptionAt(Fd(directory), name);
  return deleted;
}

void KeepOnInterruption(DirectoryHandle directory, const std::string& name) {
  posix::KeepOnInterruptionAt(Fd(directory), name);
}

}  // namespace platform
