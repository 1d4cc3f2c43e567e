// The directory queries and the clock.
#include "platform/os/posix/system.h"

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

std::string WithoutFinalDelims(std::string path) {
  while (path.size() > 1 && path.back() == PathDelim) path.pop_back();
  return path;
}

std::optional<std::string> DataHome() {
  // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored.
  if (auto xdg = Environment("XDG_DATA_HOME"); xdg && xdg->front() == PathDelim) return xdg;
  if (auto home = Environment("HOME")) return WithoutFinalDelims(*home) + "/.local/share";
  return std::nullopt;
}

}  // namespace

namespace posix {

bool MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return true;
  // create_directories calls a file where a directory should stand "File
  // exists"; what stands in the way is that it is no directory.
  if (!error || std::filesystem::exists(path, ignored)) return Failed(path, ENOTDIR);
  return Failed(path, error.value());
}

bool Failed(const std::string& path, int error) {
  SetLastFailure(path, std::strerror(error));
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

}  // namespace posix

std::optional<std::string> GetTempPath() {
  std::string directory = Environment("TMPDIR").value_or(DefaultTempDirectory);
  if (directory.back() != PathDelim) directory += PathDelim;
  return directory;
}

std::optional<std::string> GetSystemDirectory() {
  const std::optional<std::string> base = posix::PlatformDirectory();
  if (!base) return std::nullopt;
  const std::string system = *base + PathDelim + SystemFolder;
  if (!posix::MakeDirectories(system)) return std::nullopt;
  return system;
}

int LocalSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return 0;
  // A leap second reads as 60.
  return std::min(local.tm_sec, LastSecond);
}

}  // namespace platform
