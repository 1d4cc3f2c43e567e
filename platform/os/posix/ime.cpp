// ImmInstallIME: the module goes into the system directory and its
// registration into registry.reg in the platform directory (registry_file.h),
// both reached through the directories opened once for the installation.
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
constexpr const char* NoSuchInstallation = "not the last installation";
constexpr const char* SystemFolder = "system";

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

// The registry's file as it stands in the platform directory: its bytes,
// or nothing (`absent`) when there is none yet; nothing and not absent when
// it cannot be read. A link standing there is not followed.
std::optional<std::string> ReadRegistryFile(const Directory& platform, bool& absent) {
  absent = false;
  const std::string path = posix::PathIn(platform.path, RegistryFileName);
  const int fd = ::openat(static_cast<int>(platform.handle), RegistryFileName,
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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

bool WriteRegistryFile(const Directory& platform, const std::string& text) {
  const std::string path = posix::PathIn(platform.path, RegistryFileName);
  return posix::ReplaceFile(
      static_cast<int>(platform.handle), platform.path, RegistryFileName, RegistryMode,
      [&](int fd) { return posix::WriteAll(fd, text.data(), text.size()) || posix::Failed(path); });
}

// Puts the registry's file back as it was before this installation wrote
// it: its old bytes, or no file when there was none. What failed before is
// what the caller reports, so it is kept.
void RestoreRegistryFile(const Directory& platform, const std::optional<std::string>& before) {
  const Failure failure = LastFailure();
  if (before)
    WriteRegistryFile(platform, *before);
  else
    ::unlinkat(static_cast<int>(platform.handle), RegistryFileName, 0);
  SetLastFailure(failure.path, failure.reason);
}

// A line break would end the value's line and start another in the file.
bool FitsOnOneLine(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos;
}

// The last installation, kept until the next one so that its caller can
// take it back: the directories it changed, the registry's bytes before it,
// the module it replaced (open, so that its bytes stay readable once its
// name is the new module's) and the module it staged or placed.
struct Installation {
  std::uintptr_t layout = 0;
  Directory platform, system;
  std::optional<std::string> registryBefore;
  bool registryWritten = false;
  int replacedModule = -1;
  std::optional<StagedFile> module;
};

Installation& LastInstallation() {
  static Installation last;
  return last;
}

// Puts the module and the registry back as they were before `installation`,
// as far as it got. False when the replaced module cannot be put back.
bool TakeBack(Installation& installation) {
  bool restored = true;
  if (installation.module && installation.module->placed && installation.replacedModule >= 0) {
    std::optional<StagedFile> old =
        StageCopy(FileHandle{installation.replacedModule}, installation.module->target,
                  installation.system, installation.module->name);
    restored = old && PlaceFile(installation.system, *old);
    if (restored) {
      KeepFile(*old);
      // Replaced by the old one: nothing of the new one is left to remove.
      KeepFile(*installation.module);
    } else if (old) {
      DiscardFile(installation.system, *old);
    }
  }
  if (installation.module) DiscardFile(installation.system, *installation.module);
  if (installation.registryWritten)
    RestoreRegistryFile(installation.platform, installation.registryBefore);
  installation.module.reset();
  installation.registryWritten = false;
  return restored;
}

void Forget(Installation& installation) {
  if (installation.module) KeepFile(*installation.module);
  if (installation.replacedModule >= 0) ::close(installation.replacedModule);
  CloseDirectory(installation.platform);
  CloseDirectory(installation.system);
  installation = Installation{};
}

// Adds or updates the key of `moduleName`; nothing when no layout is free.
std::optional<std::uintptr_t> Register(posix::Registry& registry, const std::string& moduleName,
                                       const std::string& layoutText) {
  posix::RegistryKey* key = nullptr;
  std::uintptr_t layout = 0;
  bool taken[LastImeNumber + 1] = {};
  for (posix::RegistryKey& candidate : registry.keys) {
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
    if (number > LastImeNumber) return std::nullopt;
    layout = LayoutOf(number);
    key = &registry.keys.emplace_back(posix::RegistryKey{LayoutKeyName(layout), {}});
  }
  SetStringValue(*key, ImeFileValue, moduleName);
  SetStringValue(*key, LayoutTextValue, layoutText);
  return layout;
}

// Installs into the open directories and records in `done` how far it got,
// for TakeBack. The module is copied beside its place first, the
// registration written next, and the module put in place last.
std::uintptr_t Install(FileHandle module, const std::string& imeFileName,
                       const std::string& moduleName, const std::string& layoutText,
                       Installation& done) {
  bool absent = false;
  done.registryBefore = ReadRegistryFile(done.platform, absent);
  if (!done.registryBefore && !absent) return 0;
  std::optional<posix::Registry> registry =
      done.registryBefore ? posix::ParseRegistry(*done.registryBefore) : posix::Registry{};
  if (!registry) {
    SetLastFailure(posix::PathIn(done.platform.path, RegistryFileName), NotARegistry);
    return 0;
  }
  const std::optional<std::uintptr_t> layout = Register(*registry, moduleName, layoutText);
  if (!layout) {
    SetLastFailure(posix::PathIn(done.platform.path, RegistryFileName), NoFreeLayout);
    return 0;
  }
  done.module = StageCopy(module, imeFileName, done.system, moduleName);
  if (!done.module) return 0;
  done.registryWritten = WriteRegistryFile(done.platform, posix::FormatRegistry(*registry));
  if (!done.registryWritten) return 0;
  done.replacedModule = posix::OpenRegularIn(static_cast<int>(done.system.handle), moduleName);
  if (!PlaceFile(done.system, *done.module)) return 0;
  // Installed: an interruption from now on leaves it to the caller.
  KeepOnInterruption(done.module->target);
  done.layout = *layout;
  return *layout;
}

}  // namespace

std::uintptr_t ImmInstallIME(FileHandle module, const std::string& imeFileName,
                             const std::string& layoutText) {
  const std::string moduleName = imeFileName.substr(imeFileName.rfind(PathDelim) + 1);
  if (moduleName.empty()) {
    posix::Failed(imeFileName, EISDIR);
    return 0;
  }
  if (!module.Valid()) {
    posix::Failed(imeFileName, EBADF);
    return 0;
  }
  if (!FitsOnOneLine(moduleName) || !FitsOnOneLine(layoutText)) {
    SetLastFailure(imeFileName, NoLineBreaks);
    return 0;
  }
  Installation& last = LastInstallation();
  Forget(last);
  std::uintptr_t layout = 0;
  try {
    if (std::optional<Directory> platform = posix::OpenPlatformDirectory()) {
      last.platform = std::move(*platform);
      if (std::optional<Directory> system = posix::OpenSubdirectory(last.platform, SystemFolder)) {
        last.system = std::move(*system);
        layout = Install(module, imeFileName, moduleName, layoutText, last);
      }
    }
  } catch (...) {
    TakeBack(last);
    Forget(last);
    throw;
  }
  if (layout == 0) {
    TakeBack(last);
    Forget(last);
  }
  return layout;
}

bool UndoImmInstallIME(std::uintptr_t layout) {
  Installation& last = LastInstallation();
  if (layout == 0 || last.layout != layout) {
    SetLastFailure("", NoSuchInstallation);
    return false;
  }
  const bool undone = TakeBack(last);
  Forget(last);
  return undone;
}

}  // namespace platform
