// What only the Win32 backend does with files, directories, the process and
// the Input Method Manager, against the real API (run under Wine by the
// cross builds); what every backend does is in os_contract_test.cpp.
#include "platform/os/win32/windows_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/names.h"
#include "platform/os/os.h"
#include "tests/support/test_files.h"

namespace platform {
namespace {

using testsupport::Entries;
using testsupport::ReadText;
using testsupport::WriteText;

constexpr const char* PlantedDll = "quorvex_planted.dll";

std::string ExecutableDirectory() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string directory(path, n);
  return directory.substr(0, directory.find_last_of('\\') + 1);
}

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> temp = GetTempPath();
    ASSERT_TRUE(temp.has_value());
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = *temp + "quorvex-" + std::to_string(::GetCurrentProcessId()) + "-" + test->name();
    ASSERT_TRUE(::CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + PathDelim + name; }

  std::string dir_;
};

// What Windows would take for another name, a stream or a device is refused
// with its reason; bytes that are no text of the code page make no name at
// all, and are left to the file services.
TEST(Win32Names, WhatWindowsWouldChangeIsNoEntryName) {
  const struct {
    std::string name;
    std::optional<std::string> why;
  } cases[] = {
      {"a\\b", "would leave its directory"},
      {"a:b", "would name a stream of another file"},
      {"FileSource1.", "would lose its trailing dot or space on Windows"},
      {"x ", "would lose its trailing dot or space on Windows"},
      {"NUL", "names a device on Windows"},
      {"con.txt", "names a device on Windows"},
      {"COM1.IME", "names a device on Windows"},
      {"\x81/xx", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::WhyNotEntryName(c.name), c.why);
  }
}

TEST(Win32Paths, BackslashIsTheDelimiterAndPathsStayAsGiven) {
  EXPECT_EQ(PathDelim, '\\');
  EXPECT_EQ(NativePath("\\quorv07.mb"), "\\quorv07.mb");
  // 0x5C is also the trail byte of some double-byte characters.
  EXPECT_EQ(NativePath("C:\\\x95\x5C/x"), "C:\\\x95\x5C/x");
}

// A file source's temporary file, kept open from its creation: others may
// read it, sharing deleting with it, but neither write, delete nor rename
// it; an open by name in this process (a tool reading back what it
// unpacked) reads it beside the handle; and it goes with the handle.
TEST_F(Win32Files, AFileKeptOpenCanOnlyBeReadAndGoesWithItsHandle) {
  const std::string path = Path("~fs10.MB");
  FileHandle held;
  ASSERT_EQ(CreateNewFile(path, held), CreateResult::Created);
  ASSERT_EQ(WriteFile(held, "table", 5), 5);

  constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE writer =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  EXPECT_FALSE(::DeleteFileA(path.c_str()));
  EXPECT_FALSE(::MoveFileA(path.c_str(), Path("moved").c_str()));
  EXPECT_EQ(ReadText(path), "table");
  EXPECT_FALSE(OpenFile(path, FileAccess::Write).Valid());
  const FileHandle reader = OpenFile(path, FileAccess::Read);
  ASSERT_TRUE(reader.Valid());
  char bytes[8] = {};
  EXPECT_EQ(ReadFile(reader, bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "table");
  CloseFile(reader);
  EXPECT_TRUE(FileExists(path));

  CloseFile(held);
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{});
}

// A staged copy whose target could not be replaced when it is put in place
// fails before anything is written, so that the installer learns of it
// before it installs the module: a read-only target, and one that a program
// holds open without sharing its deletion (as a loaded input method holds
// its table). Once nothing stands in the way, the same copy goes through.
TEST_F(Win32Files, AStagedCopyRefusesATargetItCouldNotReplace) {
  FileHandle source;
  ASSERT_EQ(CreateNewFile(Path("~fs10.MB"), source), CreateResult::Created);
  ASSERT_EQ(WriteFile(source, "new table", 9), 9);
  std::optional<Directory> into = CreatePrivateDirectory(dir_ + PathDelim);
  ASSERT_TRUE(into);
  const std::string target = into->path + PathDelim + "quorv07.mb";
  WriteText(target, "installed before");

  ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  SetLastFailure("", "");
  EXPECT_FALSE(StageCopy(source, Path("~fs10.MB"), *into, "quorv07.mb").has_value()) << "read-only";
  EXPECT_EQ(LastFailure().path, target);
  EXPECT_NE(LastFailure().reason, "");
  ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL));

  const HANDLE holder =
      ::CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  SetLastFailure("", "");
  EXPECT_FALSE(StageCopy(source, Path("~fs10.MB"), *into, "quorv07.mb").has_value()) << "held open";
  EXPECT_EQ(LastFailure().path, target);
  EXPECT_NE(LastFailure().reason, "");
  ::CloseHandle(holder);

  EXPECT_EQ(ReadText(target), "installed before");
  EXPECT_EQ(Entries(into->path), std::vector<std::string>{"quorv07.mb"});
  std::optional<StagedFile> staged = StageCopy(source, Path("~fs10.MB"), *into, "quorv07.mb");
  ASSERT_TRUE(staged.has_value());
  EXPECT_TRUE(PlaceFile(*into, *staged));
  KeepFile(*staged);
  EXPECT_EQ(ReadText(target), "new table");
  CloseFile(source);
  CloseDirectory(*into);
}

// What is handed on by name is held: the private directory cannot be
// renamed or removed while it is held, nor a placed copy changed, renamed
// or deleted, though it may be read (by the Input Method Manager).
TEST_F(Win32Files, APrivateDirectoryAndAPlacedCopyAreHeldUnderTheirNames) {
  FileHandle source;
  ASSERT_EQ(CreateNewFile(Path("~fs10.IME"), source), CreateResult::Created);
  ASSERT_EQ(WriteFile(source, "module", 6), 6);
  std::optional<Directory> into = CreatePrivateDirectory(dir_ + PathDelim);
  ASSERT_TRUE(into);
  EXPECT_FALSE(::MoveFileA(into->path.c_str(), Path("moved").c_str()));
  std::optional<StagedFile> copy = StageCopy(source, Path("~fs10.IME"), *into, "quorv07.ime");
  ASSERT_TRUE(copy);
  ASSERT_TRUE(PlaceFile(*into, *copy));
  ASSERT_TRUE(copy->file.Valid());
  const std::string placed = into->path + PathDelim + "quorv07.ime";
  EXPECT_EQ(ReadText(placed), "module");
  EXPECT_FALSE(::DeleteFileA(placed.c_str()));
  EXPECT_FALSE(::MoveFileA(placed.c_str(), Path("moved.ime").c_str()));
  const HANDLE writer = ::CreateFileA(placed.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  DiscardFile(*into, *copy);
  EXPECT_TRUE(RemovePrivateDirectory(*into));
  CloseFile(source);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{});
}

TEST_F(Win32Files, TempPathIsNotCutToAFixedLength) {
  // A temporary directory of about 200 characters, well past the 80 that a
  // fixed buffer of the installer's kind would hold.
  std::string longDir = dir_;
  while (longDir.size() < 200) {
    longDir += "\\abcdefghijklmnopqrstuvwxyz0123456789";
    ASSERT_TRUE(::CreateDirectoryA(longDir.c_str(), nullptr)) << longDir;
  }
  char saved[MAX_PATH];
  const DWORD savedLength = ::GetEnvironmentVariableA("TMP", saved, MAX_PATH);
  ::SetEnvironmentVariableA("TMP", longDir.c_str());
  const std::optional<std::string> temp = GetTempPath();
  ::SetEnvironmentVariableA("TMP", savedLength == 0 ? nullptr : saved);
  EXPECT_EQ(temp, longDir + "\\");
}

// The temporary directory `wideName` inside the fixture's, given by TMP while
// `use` runs with what GetTempPath answers.
template <typename Use>
void WithTempDirectory(const std::string& dir, const std::wstring& wideName, Use use) {
  const std::wstring wideDir = std::filesystem::path(dir).wstring() + L"\\" + wideName;
  // Under Wine the name must be spelt on the Unix side too, which a locale
  // that glibc lacks (zh_CN.UTF-8 on most machines) cannot; ctest runs these
  // tests under C.UTF-8 (code page 1252) as well.
  if (!::CreateDirectoryW(wideDir.c_str(), nullptr) && ::GetLastError() == ERROR_FILE_NOT_FOUND)
    GTEST_SKIP() << "the file system cannot name the directory under this locale";
  ASSERT_NE(::GetFileAttributesW(wideDir.c_str()), INVALID_FILE_ATTRIBUTES);
  wchar_t saved[MAX_PATH];
  const DWORD savedLength = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
  ::SetEnvironmentVariableW(L"TMP", wideDir.c_str());
  const std::optional<std::string> temp = GetTempPath();
  ::SetEnvironmentVariableW(L"TMP", savedLength == 0 ? nullptr : saved);
  use(temp, wideDir);
}

// A file made in the temporary directory `temp` must stand in `wideDir`.
void ExpectFilesWorkIn(const std::string& temp, const std::wstring& wideDir) {
  const std::string file = temp + "~fs1.IME";
  EXPECT_EQ(CreateNewFile(file), CreateResult::Created) << LastFailure().reason;
  EXPECT_TRUE(FileExists(file));
  EXPECT_NE(::GetFileAttributesW((wideDir + L"\\~fs1.IME").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFile(file));
}

// 用户临时: a user's temporary directory whose name code page 936 spells
// but 1252 (these tests run under both) does not: the path comes in the
// program's code page and works through the wide API.
TEST_F(Win32Files, TempPathOutsideTheSystemsCodePageWorks) {
  WithTempDirectory(dir_, L"\u7528\u6237\u4E34\u65F6", [&](auto temp, auto wideDir) {
    ASSERT_EQ(temp, dir_ + "\\\xD3\xC3\xBB\xA7\xC1\xD9\xCA\xB1\\");
    ExpectFilesWorkIn(*temp, wideDir);
  });
}

// 사용자 (Korean), which not even code page 936 spells: given by its short
// name, which names the same directory.
TEST_F(Win32Files, TempPathOutsideTheProgramsCodePageIsGivenByItsShortName) {
  WithTempDirectory(dir_, L"\uC0AC\uC6A9\uC790", [&](auto temp, auto wideDir) {
    ASSERT_TRUE(temp.has_value()) << LastFailure().reason;
    ExpectFilesWorkIn(*temp, wideDir);
  });
}

TEST(Win32Directories, SystemDirectoryHasNoFinalDelimiter) {
  const std::optional<std::string> system = GetSystemDirectory();
  ASSERT_TRUE(system.has_value());
  char expected[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(expected, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(*system, std::string(expected, n));
  EXPECT_NE(system->back(), '\\');
  EXPECT_TRUE(FileExists(*system + "\\kernel32.dll"));
}

TEST(Win32Process, LibrariesAreNotLoadedFromTheProgramsDirectory) {
  const std::string planted = ExecutableDirectory() + PlantedDll;
  ASSERT_TRUE(FileExists(planted));
  // Loadable as such, so only the search can refuse it.
  const HMODULE byPath = ::LoadLibraryExA(planted.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(byPath, nullptr);
  ::FreeLibrary(byPath);

  EXPECT_EQ(::LoadLibraryA(PlantedDll), nullptr);
  const HMODULE system = ::LoadLibraryA("version.dll");
  EXPECT_NE(system, nullptr);
  if (system != nullptr) ::FreeLibrary(system);
}

// Registers a layout for good: only in a throwaway Wine prefix.
bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::string LayoutValue(std::uintptr_t layout, const char* name) {
  char key[96];
  std::snprintf(key, sizeof key, "System\\CurrentControlSet\\Control\\Keyboard Layouts\\%08x",
                static_cast<unsigned>(layout));
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (::RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return "(none)";
  return value;
}

// The module handed over as the installer hands it: placed in a private
// directory and held. Taken back, its registration goes.
TEST_F(Win32Files, ImmInstallIMERegistersTheModuleUnderItsLayoutTextAndTakesItBack) {
  if (!UnderWine()) GTEST_SKIP() << "installs an input method for good";
  FileHandle source;
  ASSERT_EQ(CreateNewFile(Path("~fs10.IME"), source), CreateResult::Created);
  ASSERT_EQ(WriteFile(source, "MZ", 2), 2);
  std::optional<Directory> into = CreatePrivateDirectory(dir_ + PathDelim);
  ASSERT_TRUE(into);
  std::optional<StagedFile> module = StageCopy(source, Path("~fs10.IME"), *into, "quorv07.ime");
  ASSERT_TRUE(module && PlaceFile(*into, *module));
  EXPECT_EQ(ImmInstallIME(FileHandle{}, module->target, "Quorvex"), 0u);
  const std::uintptr_t layout = ImmInstallIME(module->file, module->target, "Quorvex");
  ASSERT_NE(layout, 0u);
  EXPECT_EQ(LayoutValue(layout, "Ime File"), module->target);
  EXPECT_EQ(LayoutValue(layout, "Layout Text"), "Quorvex");
  EXPECT_FALSE(UndoImmInstallIME(layout + 1));
  EXPECT_TRUE(UndoImmInstallIME(layout));
  EXPECT_EQ(LayoutValue(layout, "Layout Text"), "(none)");
  DiscardFile(*into, *module);
  EXPECT_TRUE(RemovePrivateDirectory(*into));
  CloseFile(source);
}

}  // namespace
}  // namespace platform
