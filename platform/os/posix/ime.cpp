// ImmInstallIME: the module goes into the system directory and its
// registration into registry.reg in the platform directory (registry_file.h).
// Every road to 0 records LastFailure, naming the file or directory that
// failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/os/os.h"
#include "platform/os/posix/registry_file.h"
#include "platform/os/posix/replace_file.h"
#include "platform/os/posix/system.h"
#include "platform/runtime/ascii.h"

namespace platform {
namespace {

constexpr const char* RegistryFileName = "registry.reg";
constexpr mode_t RegistryMode = 0644;
constexpr std::string_view KeyboardLayouts =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\";
constexpr std::string_view ImeFileValue = "Ime File";
constexpr std::string_view LayoutTextValue = "Layout Text";
// Layouts of input-method modules are E0xx0804: xx counts the modules, 0804
// is the language (Chinese, PRC).
constexpr std::uint32_t ImeLayoutBase = 0xE0000804;
constexpr std::uint32_t ImeNumberMask = 0x00FF0000;
constexpr unsigned ImeLayoutShift = 16;
constexpr int LayoutRadix = 16;
constexpr unsigned FirstImeNumber = 0x02;
constexpr unsigned LastImeNumber = 0xFF;
constexpr std::size_t LayoutDigits = 8;
constexpr std::size_t ReadChunk = 4096;
// Reasons of this stand-in's own, where no system call failed.
constexpr const char* NotARegistry = "not a registry file";
constexpr const char* NoFreeLayout = "no free keyboard layout";
constexpr const char* NoLineBreaks = "a line break in the name or the layout text";

std::uintptr_t LayoutOf(unsigned number) {
  return ImeLayoutBase | (static_cast<std::uintptr_t>(number) << ImeLayoutShift);
}

std::string LayoutKeyName(std::uintptr_t layout) {
  char digits[LayoutDigits + 1];
  std::snprintf(digits, sizeof digits, "%08lX", static_cast<unsigned long>(layout));
  return std::string(KeyboardLayouts) + digits;
}

// The layout of an input-method key, or nothing for any other key.
std::optional<std::uintptr_t> ImeLayoutOfKey(std::string_view name) {
  if (name.size() != KeyboardLayouts.size() + LayoutDigits ||
      !SameText(name.substr(0, KeyboardLayouts.size()), KeyboardLayouts))
    return std::nullopt;
  const std::string_view digits = name.substr(KeyboardLayouts.size());
  std::uint32_t layout = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), layout, LayoutRadix);
  if (error != std::errc() || end != digits.data() + digits.size() ||
      (layout & ~ImeNumberMask) != ImeLayoutBase)
    return std::nullopt;
  return layout;
}

unsigned ImeNumberOf(std::uintptr_t layout) {
  return static_cast<unsigned>((layout & ImeNumberMask) >> ImeLayoutShift);
}

// The registry's file as it stands: its bytes, or nothing (`absent`) when
// there is none yet; nothing and not absent when it cannot be read.
std::optional<std::string> ReadRegistryFile(const std::string& path, bool& absent) {
  absent = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    absent = errno == ENOENT;
    if (!absent) posix::Failed(path);
    return std::nullopt;
  }
  std::string text;
  char buffer[ReadChunk];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (n < 0) posix::Failed(path);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return text;
}

bool WriteRegistryFile(const std::string& path, const std::string& text) {
  return posix::ReplaceFile(path, RegistryMode, [&](int fd) {
    return posix::WriteAll(fd, text.data(), text.size()) || posix::Failed(path);
  });
}

// Puts the registry's file back as it was before this installation wrote
// it: its old bytes, or no file when there was none. What failed before is
// what the caller reports, so it is kept.
void RestoreRegistryFile(const std::string& path, const std::optional<std::string>& before) {
  const Failure failure = LastFailure();
  if (before)
    WriteRegistryFile(path, *before);
  else
    ::unlink(path.c_str());
  SetLastFailure(failure.path, failure.reason);
}

// The module to install, open for reading: a regular file.
int OpenModule(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    posix::Failed(path);
    return -1;
  }
  struct stat info {};
  const bool regular =
      ::fstat(fd, &info) == 0
          ? S_ISREG(info.st_mode) || posix::Failed(path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL)
          : posix::Failed(path);
  if (regular) return fd;
  ::close(fd);
  return -1;
}

// A line break would end the value's line and start another in the file.
bool FitsOnOneLine(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::uintptr_t ImmInstallIME(const std::string& imeFileName, const std::string& layoutText) {
  const std::string moduleName = imeFileName.substr(imeFileName.rfind(PathDelim) + 1);
  if (moduleName.empty()) {
    posix::Failed(imeFileName, EISDIR);
    return 0;
  }
  if (!FitsOnOneLine(moduleName) || !FitsOnOneLine(layoutText)) {
    SetLastFailure(imeFileName, NoLineBreaks);
    return 0;
  }
  const std::optional<std::string> base = posix::PlatformDirectory();
  if (!base) return 0;
  const std::optional<std::string> system = GetSystemDirectory();
  if (!system) return 0;
  const std::string registryPath = *base + PathDelim + RegistryFileName;
  bool absent = false;
  const std::optional<std::string> before = ReadRegistryFile(registryPath, absent);
  if (!before && !absent) return 0;
  std::optional<posix::Registry> registry =
      before ? posix::ParseRegistry(*before) : posix::Registry{};
  if (!registry) {
    SetLastFailure(registryPath, NotARegistry);
    return 0;
  }

  posix::RegistryKey* key = nullptr;
  std::uintptr_t layout = 0;
  bool taken[LastImeNumber + 1] = {};
  for (posix::RegistryKey& candidate : registry->keys) {
    const std::optional<std::uintptr_t> present = ImeLayoutOfKey(candidate.name);
    if (!present) continue;
    taken[ImeNumberOf(*present)] = true;
    if (!key && GetStringValue(candidate, ImeFileValue) == moduleName) {
      key = &candidate;
      layout = *present;
    }
  }
  if (!key) {
    unsigned number = FirstImeNumber;
    while (number <= LastImeNumber && taken[number]) ++number;
    if (number > LastImeNumber) {
      SetLastFailure(registryPath, NoFreeLayout);
      return 0;
    }
    layout = LayoutOf(number);
    key = &registry->keys.emplace_back(posix::RegistryKey{LayoutKeyName(layout), {}});
  }
  SetStringValue(*key, ImeFileValue, moduleName);
  SetStringValue(*key, LayoutTextValue, layoutText);

  // A failure at any step leaves the system directory and the registry as
  // they were: the module is copied beside its place first, the
  // registration written next, and the module put in place last; a module
  // that cannot be put there takes the registration back.
  const std::string installed = *system + PathDelim + moduleName;
  const int module = OpenModule(imeFileName);
  if (module < 0) return 0;
  const std::optional<std::string> staged = StageCopy(FileHandle{module}, imeFileName, installed);
  ::close(module);
  if (!staged) return 0;
  if (!WriteRegistryFile(registryPath, posix::FormatRegistry(*registry))) {
    DeleteFile(*staged);
    return 0;
  }
  if (!PlaceFile(*staged, installed)) {
    DeleteFile(*staged);
    RestoreRegistryFile(registryPath, before);
    return 0;
  }
  return layout;
}

}  // namespace platform
