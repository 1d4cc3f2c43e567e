// The directory queries and the clock.
#include "platform/os/posix/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/os/os.h"

namespace platform {
namespace {

constexpr const char* DefaultTempDirectory = "/tmp";
constexpr const char* PlatformFolder = "quorvex-platform";
constexpr const char* SystemFolder = "system";
constexpr int LastSecond = 59;

// An environment variable; an empty one counts as unset.
std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Only trailing delimiters go, and a path made of nothing else keeps one, so "/data//" becomes
// "/data" while "/" stays the root instead of turning into an empty string.
std::string WithoutFinalDelims(std::string path) {
  while (path.size() > 1 && path.back() == PathDelim) path.pop_back();
  return path;
}

// Calling front() on the value is sound because Environment never returns an empty string. With
// HOME set to "/home/u/" the result is "/home/u/.local/share".
std::optional<std::string> DataHome() {
  // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored.
  if (auto xdg = Environment("XDG_DATA_HOME"); xdg && xdg->front() == PathDelim) return xdg;
  if (auto home = Environment("HOME")) return WithoutFinalDelims(*home) + "/.local/share";
  return std::nullopt;
}

}  // namespace

namespace posix {

// F_DUPFD_CLOEXEC takes the lowest free descriptor from 0 up; on failure fd_ is -1, which operator
// bool reports, and errno holds the reason.
ReservedDescriptor::ReservedDescriptor(int like) : fd_(::fcntl(like, F_DUPFD_CLOEXEC, 0)) {}

void ReservedDescriptor::Release() {
  if (fd_ >= 0) ::close(fd_);
  // The destructor calls Release again; without this reset it would close a number that a later
  // open may have been given.
  fd_ = -1;
}

bool MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  std::error_code ignored;
  // What stands at the path decides, not the error from the creation, so a directory that was
  // there already counts as success.
  if (std::filesystem::is_directory(path, ignored)) return true;
  // create_directories calls a file where a directory should stand "File
  // exists"; what stands in the way is that it is no directory.
  if (!error || std::filesystem::exists(path, ignored)) return Failed(path, ENOTDIR);
  // Reached only with an error set and nothing found at the path, such as a parent that refuses
  // writing.
  return Failed(path, error.value());
}

bool Failed(const std::string& path, int error) {
  SetLastFailure(path, std::strerror(error), error);
  return false;
}

std::optional<std::string> PlatformDirectory() {
  std::optional<std::string> directory = Environment("QUORVEX_PLATFORM_DIR");
  if (!directory) {
    const std::optional<std::string> dataHome = DataHome();
    if (!dataHome) {
      SetLastFailure("", "neither QUORVEX_PLATFORM_DIR nor HOME is set");
      return std::nullopt;
    }
    directory = WithoutFinalDelims(*dataHome) + PathDelim + PlatformFolder;
  }
  *directory = WithoutFinalDelims(*directory);
  if (!MakeDirectories(*directory)) return std::nullopt;
  return directory;
}

std::optional<Directory> OpenPlatformDirectory() {
  std::optional<std::string> path = PlatformDirectory();
  if (!path) return std::nullopt;
  // Unlike OpenSubdirectory, this open follows a link, so the platform directory itself may be a
  // symbolic link to a directory.
  const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Failed(*path);
    return std::nullopt;
  }
  return Directory{fd, -1, {}, std::move(*path)};
}

std::optional<Directory> OpenSubdirectory(const Directory& parent, const std::string& name) {
  const int at = static_cast<int>(parent.handle);
  const std::string path = parent.path + PathDelim + name;
  // EEXIST is let through because the openat below settles whether the existing entry is a
  // directory.
  if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
    Failed(path);
    return std::nullopt;
  }
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link there is refused as what it is not: a directory.
    Failed(path, errno == ELOOP ? ENOTDIR : errno);
    return std::nullopt;
  }
  return Directory{fd, -1, {}, path};
}

}  // namespace posix

std::optional<std::string> GetTempPath() {
  std::string directory = Environment("TMPDIR").value_or(DefaultTempDirectory);
  // Callers can append a file name directly: "/var/tmp" is returned as "/var/tmp/". The string is
  // never empty here, so back() is valid.
  if (directory.back() != PathDelim) directory += PathDelim;
  return directory;
}

std::optional<Directory> OpenSystemDirectory() {
  std::optional<Directory> base = posix::OpenPlatformDirectory();
  if (!base) return std::nullopt;
  std::optional<Directory> system = posix::OpenSubdirectory(*base, SystemFolder);
  // The subdirectory has its own descriptor, so the base is closed whether or not that open
  // succeeded.
  CloseDirectory(*base);
  return system;
}

std::optional<std::string> GetSystemDirectory() {
  // Asking for the path therefore also creates the directory when it is missing.
  std::optional<Directory> system = OpenSystemDirectory();
  if (!system) return std::nullopt;
  CloseDirectory(*system);
  return system->path;
}

// The result stays within 0 to 59; a failed conversion gives 0, which looks the same as a real
// second 0.
int LocalSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  // A leap second reads as 60.
  return std::min(local.tm_sec, LastSecond);
}

}  // namespace platform
