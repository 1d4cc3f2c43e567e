// Whole-file outputs: a new file made exclusively beside its target, then
// renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"

namespace platform {

PathKind PathKindAt(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISLNK(info.st_mode)) return PathKind::Link;
  return S_ISREG(info.st_mode) ? PathKind::File : PathKind::Other;
}

CreateResult CreateExclusive(const std::string& path, FileHandle& file) {
  // The umask applies to 0666 as it does to any file a program creates.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? CreateResult::NameTaken : CreateResult::Failed;
  file = FileHandle{fd};
  return CreateResult::Created;
}

bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
  if (replaceExisting) return ::rename(from.c_str(), to.c_str()) == 0;
  // link() refuses a name that anything stands under, a dangling link too,
  // where rename() would replace it.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace platform
