// Whole-file replacement, and the copying that the staged copy shares.
#include "platform/os/posix/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os/os.h"
#include "platform/os/posix/interruption.h"
#include "platform/os/posix/system.h"

namespace platform {
namespace {

constexpr std::size_t CopyBufferSize = 64 * 1024;
constexpr mode_t NewFileMode = 0666;
constexpr const char* FreshStem = ".quorvex-new-";
// Each attempt draws a new name, so only someone taking names on purpose
// makes them all fail.
constexpr int FreshNameAttempts = 64;

// A name no other run is likely to draw: the process, the clock and a
// counter. The exclusive creation, not the name, is what keeps the file
// this run's own.
std::string FreshName() {
  static unsigned counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char name[64];
  std::snprintf(name, sizeof name, "%s%x%lx%x", FreshStem, static_cast<unsigned>(::getpid()),
                static_cast<unsigned long>(now.tv_nsec) & 0xFFFFFF, ++counter);
  return name;
}

}  // namespace

namespace posix {

std::string PathIn(const std::string& directoryPath, const std::string& name) {
  return directoryPath + PathDelim + name;
}

int CreateFresh(int directory, const std::string& directoryPath, const std::string& target,
                std::string& name) {
  for (int attempt = 0; attempt < FreshNameAttempts; ++attempt) {
    name = FreshName();
    // Every text is made before the file, so that running out of memory
    // never leaves a file made and not registered.
    const std::string path = PathIn(directoryPath, name);
    InterruptionsDeferred deferred;
    const int fd =
        ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      Failed(target);
      return -1;
    }
    if (!RegisteredIn(directory, name, path)) {
      ::close(fd);
      ::unlinkat(directory, name.c_str(), 0);
      return -1;
    }
    return fd;
  }
  Failed(target, EEXIST);
  return -1;
}

void RemoveFresh(int directory, const std::string& directoryPath, const std::string& name) {
  const std::string path = PathIn(directoryPath, name);
  InterruptionsDeferred deferred;
  ::unlinkat(directory, name.c_str(), 0);
  KeepOnInterruption(path);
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

bool ReplaceFile(int directory, const std::string& directoryPath, const std::string& name,
                 mode_t mode, const std::function<bool(int fd)>& fill) {
  const std::string target = PathIn(directoryPath, name);
  std::string newName;
  const int fd = CreateFresh(directory, directoryPath, target, newName);
  if (fd < 0) return false;
  // A failure of fill() has been recorded by it; the target is what the
  // user knows, so the others name it rather than the passing new name.
  bool written;
  std::string newPath;
  try {
    written = fill(fd) && ((::fchmod(fd, mode) == 0 && ::fsync(fd) == 0) || Failed(target));
    newPath = PathIn(directoryPath, newName);
  } catch (...) {
    ::close(fd);
    RemoveFresh(directory, directoryPath, newName);
    throw;
  }
  const bool closed = ::close(fd) == 0;
  if (written && !closed) written = Failed(target);
  InterruptionsDeferred deferred;
  const bool placed =
      written &&
      (::renameat(directory, newName.c_str(), directory, name.c_str()) == 0 || Failed(target));
  if (!placed) ::unlinkat(directory, newName.c_str(), 0);
  KeepOnInterruption(newPath);
  return placed;
}

int OpenRegularIn(int directory, const std::string& name) {
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0)
    error = errno;
  else if (!S_ISREG(info.st_mode))
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  // Reads wait again as they would on any regular file.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace posix

}  // namespace platform
