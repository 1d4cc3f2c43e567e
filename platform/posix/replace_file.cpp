// Whole-file replacement and CopyFile.
#include "platform/posix/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os.h"

namespace platform {
namespace {

constexpr const char* NewFilePattern = ".quorvex-new-XXXXXX";
constexpr std::size_t CopyBufferSize = 64 * 1024;
constexpr mode_t NewFileMode = 0666;

// With / as the delimiter, "b" gives "." and "/b" an empty string, to which ReplaceFile adds the
// delimiter again.
std::string DirectoryOf(const std::string& path) {
  const std::size_t delim = path.rfind(PathDelim);
  return delim == std::string::npos ? std::string(".") : path.substr(0, delim);
}

// The mode a file created now gets: the copy is a new file, so an
// owner-only source (a temporary file) does not make an owner-only copy.
mode_t CreationMode() {
  // The mask can only be read by setting it, so it is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A mask of 022 gives 0644.
  return NewFileMode & ~mask;
}

bool CopyContents(int from, int to) {
  char buffer[CopyBufferSize];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!posix::WriteAll(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

namespace posix {

// One write may take fewer bytes than asked: if 4 of 10 are taken, the next starts at offset 4
// with 6 left.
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

// Fills a new file and gives it the target's name last, so that name never stands for a
// half-written copy. The new file lies in the target's directory because rename and link do not
// cross file systems.
bool ReplaceFile(const std::string& target, bool replaceExisting, mode_t mode,
                 const std::function<bool(int fd)>& fill) {
  std::string newFile = DirectoryOf(target) + PathDelim + NewFilePattern;
  const int fd = ::mkostemp(newFile.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = fill(fd) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // close comes first in the expression, so that the descriptor is closed even after a failure.
  written = ::close(fd) == 0 && written;
  bool placed = false;
  if (written) {
    // link() refuses an existing name, whatever stands there.
    placed = replaceExisting ? ::rename(newFile.c_str(), target.c_str()) == 0
                             : ::link(newFile.c_str(), target.c_str()) == 0;
  }
  // After link the file has two names, so the new one goes even on success; a successful rename
  // has already used it up.
  if (!placed || !replaceExisting) ::unlink(newFile.c_str());
  return placed;
}

}  // namespace posix

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  struct stat info {};
  struct stat existing {};
  bool copied = false;
  // Checking early spares a needless copy; a name that appears later is still refused by link.
  if (::fstat(source, &info) == 0 && S_ISREG(info.st_mode) &&
      !(failIfExists && ::lstat(to.c_str(), &existing) == 0)) {
    copied = posix::ReplaceFile(to, !failIfExists, CreationMode(),
                                [source](int fd) { return CopyContents(source, fd); });
  }
  ::close(source);
  return copied;
}

}  // namespace platform
