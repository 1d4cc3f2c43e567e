// POSIX file services: open without sharing, exclusive creation, existence,
// the private directory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/os/os.h"
#include "platform/os/posix/interruption.h"
#include "platform/os/posix/system.h"

namespace platform {
namespace {

// The path each open file was opened by, for the report of a failed write.
std::map<int, std::string>& OpenPaths() {
  static std::map<int, std::string> paths;
  return paths;
}

}  // namespace

const char PathDelim = '/';

std::string NativePath(std::string text) {
  for (char& c : text)
    if (c == '\\') c = PathDelim;
  return text;
}

FileHandle OpenFile(const std::string& path, FileAccess access) {
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::CreateOrTruncate: flags |= O_WRONLY | O_CREAT; break;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // A file that a failed creation should have made is missing because of
    // that failure, whose reason says more than "No such file".
    if (errno != ENOENT || LastFailure().path != path) posix::Failed(path);
    return {};
  }
  const auto refuse = [&](int error) {
    posix::Failed(path, error);
    ::close(fd);
    return FileHandle{};
  };
  // "Without sharing": refuse a file that another stream holds open, and a
  // directory, which a Windows file open would refuse as well.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse(errno);
  if (S_ISDIR(info.st_mode)) return refuse(EISDIR);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno);
  // Truncate only once the lock is held, so that a file another stream is
  // reading is refused rather than emptied.
  if (access == FileAccess::CreateOrTruncate && ::ftruncate(fd, 0) != 0) return refuse(errno);
  OpenPaths()[fd] = path;
  return FileHandle{fd};
}

std::int64_t ReadFile(FileHandle file, void* buffer, std::size_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(static_cast<int>(file.value), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done == 0 ? -1 : static_cast<std::int64_t>(done);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t WriteFile(FileHandle file, const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(static_cast<int>(file.value), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const auto opened = OpenPaths().find(static_cast<int>(file.value));
      posix::Failed(opened != OpenPaths().end() ? opened->second : std::string(),
                    n < 0 ? errno : ENOSPC);
      return done == 0 ? -1 : static_cast<std::int64_t>(done);
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t SeekFile(FileHandle file, std::int64_t offset, int whence) {
  static constexpr int Whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return ::lseek(static_cast<int>(file.value), offset, Whence[whence]);
}

void CloseFile(FileHandle file) {
  if (!file.Valid()) return;
  OpenPaths().erase(static_cast<int>(file.value));
  ::close(static_cast<int>(file.value));
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace posix {

CreateResult CreateRegistered(const std::string& path, int flags, mode_t mode, int& fd) {
  InterruptionsDeferred deferred;
  fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    Failed(path, error);
    return error == EEXIST ? CreateResult::NameTaken : CreateResult::Failed;
  }
  if (!Registered(path)) {
    ::close(fd);
    ::unlink(path.c_str());
    fd = -1;
    return CreateResult::Failed;
  }
  return CreateResult::Created;
}

}  // namespace posix

CreateResult CreateNewFile(const std::string& path) {
  int fd = -1;
  const CreateResult result = posix::CreateRegistered(path, O_WRONLY, 0600, fd);
  if (result == CreateResult::Created) ::close(fd);
  return result;
}

CreateResult CreateNewFile(const std::string& path, FileHandle& file) {
  int fd = -1;
  const CreateResult result = posix::CreateRegistered(path, O_RDWR, 0600, fd);
  if (result != CreateResult::Created) return result;
  OpenPaths()[fd] = path;
  file = FileHandle{fd};
  return result;
}

bool DeleteFile(const std::string& path) {
  posix::InterruptionsDeferred deferred;
  const bool deleted = ::unlink(path.c_str()) == 0 || posix::Failed(path);
  KeepOnInterruption(path);
  return deleted;
}

namespace {

constexpr const char* PrivateDirectoryStem = "quorvex-";
constexpr int PrivateNameLetters = 6;
constexpr int FreshNameAttempts = 64;
constexpr mode_t PrivateMode = 0700;

// Six letters or digits no other run is likely to draw; the exclusive
// creation, not the name, is what keeps the directory this run's own, so a
// system without randomness to give only makes the names less varied.
std::string PrivateName() {
  static constexpr char Letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned attempts = 0;
  unsigned char bytes[PrivateNameLetters] = {};
  (void)!::getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
  ++attempts;
  std::string name = PrivateDirectoryStem;
  for (int i = 0; i < PrivateNameLetters; ++i)
    name += Letters[(bytes[i] + attempts * (i + 1)) % (sizeof Letters - 1)];
  return name;
}

bool SameDirectoryEntry(int parent, const std::string& name, int directory) {
  struct stat standing {
  }, opened{};
  return ::fstatat(parent, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(directory, &opened) == 0 && standing.st_dev == opened.st_dev &&
         standing.st_ino == opened.st_ino;
}

// Opens what was just made under `name`, no link followed, and makes sure
// it is the directory made: a directory of this user's that only its owner
// may enter. Another user who renamed it away at once may have put a
// directory of their own in its place, but not one that this user owns.
int OpenMadeDirectory(int parent, const std::string& name, const std::string& path) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    posix::Failed(path);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 ||
      ::fchmod(fd, PrivateMode) != 0) {
    posix::Failed(path, EPERM);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void CloseDirectory(Directory& directory) {
  if (directory.handle != -1) ::close(static_cast<int>(directory.handle));
  if (directory.parent != -1) ::close(static_cast<int>(directory.parent));
  directory.handle = directory.parent = -1;
}

std::optional<Directory> CreatePrivateDirectory(const std::string& parent) {
  Directory made;
  made.parent = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (made.parent < 0) {
    posix::Failed(parent);
    return std::nullopt;
  }
  const int at = static_cast<int>(made.parent);
  posix::ReservedDescriptor forOpening(at);
  if (!forOpening) {
    posix::Failed(parent);
    CloseDirectory(made);
    return std::nullopt;
  }
  bool registered = false;
  for (int attempt = 0; attempt < FreshNameAttempts && !registered; ++attempt) {
    made.name = PrivateName();
    // Made before the directory, so that running out of memory never
    // leaves it made and not registered.
    made.path = parent + made.name;
    posix::InterruptionsDeferred deferred;
    if (::mkdirat(at, made.name.c_str(), PrivateMode) != 0) {
      if (errno == EEXIST) continue;
      posix::Failed(parent);
      break;
    }
    registered = posix::RegisteredIn(at, made.name, made.path, true);
    if (!registered) {
      ::unlinkat(at, made.name.c_str(), AT_REMOVEDIR);
      break;
    }
  }
  forOpening.Release();
  if (registered) made.handle = OpenMadeDirectory(at, made.name, made.path);
  if (made.handle < 0) {
    // Whatever stands under the name now is not this run's to remove.
    if (registered) KeepOnInterruption(made.path);
    made.handle = -1;
    CloseDirectory(made);
    return std::nullopt;
  }
  return made;
}

bool RemovePrivateDirectory(Directory& directory) {
  const int parent = static_cast<int>(directory.parent);
  bool removed;
  {
    posix::InterruptionsDeferred deferred;
    removed = SameDirectoryEntry(parent, directory.name, static_cast<int>(directory.handle))
                  ? ::unlinkat(parent, directory.name.c_str(), AT_REMOVEDIR) == 0 ||
                        posix::Failed(directory.path)
                  : posix::Failed(directory.path, ENOENT);
    KeepOnInterruption(directory.path);
  }
  CloseDirectory(directory);
  return removed;
}

bool RemoveDirectory(const std::string& path) {
  posix::InterruptionsDeferred deferred;
  const bool removed = ::rmdir(path.c_str()) == 0 || posix::Failed(path);
  KeepOnInterruption(path);
  return removed;
}

}  // namespace platform
