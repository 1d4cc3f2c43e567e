// The Win32 backend's file, directory, clock, resource and input-method
// services, against the real API (run under Wine by the cross builds).
#include "platform/os/win32/windows_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace platform {
namespace {

// Bytes of the test resource QVXTEST in test_resources.rc.
const std::vector<std::uint8_t> TestResourceBytes = {'T', 'P', 'F', '0', 0x01, 0xFF, 0x00, 0x80};
constexpr const char* PlantedDll = "quorvex_planted.dll";

std::string ReadAll(const std::string& path) {
  const FileHandle file = OpenFile(path, FileAccess::Read);
  EXPECT_TRUE(file.Valid()) << path;
  std::string bytes(64, '\0');
  const std::int64_t n = ReadFile(file, bytes.data(), bytes.size());
  CloseFile(file);
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

void WriteAll(const std::string& path, const std::string& bytes) {
  const FileHandle file = OpenFile(path, FileAccess::CreateOrTruncate);
  ASSERT_TRUE(file.Valid()) << path;
  EXPECT_EQ(WriteFile(file, bytes.data(), bytes.size()), static_cast<std::int64_t>(bytes.size()));
  CloseFile(file);
}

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

TEST(Win32Paths, BackslashIsTheDelimiterAndPathsStayAsGiven) {
  EXPECT_EQ(PathDelim, '\\');
  EXPECT_EQ(NativePath("\\quorv07.mb"), "\\quorv07.mb");
  // 0x5C is also the trail byte of some double-byte characters.
  EXPECT_EQ(NativePath("C:\\\x95\x5C/x"), "C:\\\x95\x5C/x");
}

TEST_F(Win32Files, WritesSeeksAndReadsBackExactBytes) {
  const std::string path = Path("data.bin");
  FileHandle file = OpenFile(path, FileAccess::CreateOrTruncate);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(WriteFile(file, "\x01\x02\x03\x04\x05", 5), 5);
  EXPECT_EQ(SeekFile(file, 0, 2), 5);
  EXPECT_EQ(SeekFile(file, 1, 0), 1);
  EXPECT_EQ(WriteFile(file, "\xAA", 1), 1);
  EXPECT_EQ(SeekFile(file, 0, 1), 2);
  CloseFile(file);

  file = OpenFile(path, FileAccess::Read);
  ASSERT_TRUE(file.Valid());
  char bytes[16] = {};
  EXPECT_EQ(ReadFile(file, bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "\x01\xAA\x03\x04\x05");
  EXPECT_EQ(ReadFile(file, bytes, sizeof bytes), 0);
  CloseFile(file);
}

TEST_F(Win32Files, OpenShareNothingWithOtherOpens) {
  const std::string path = Path("held.bin");
  WriteAll(path, "abc");
  const FileHandle held = OpenFile(path, FileAccess::Read);
  ASSERT_TRUE(held.Valid());
  for (FileAccess access : {FileAccess::Read, FileAccess::Write, FileAccess::CreateOrTruncate})
    EXPECT_FALSE(OpenFile(path, access).Valid()) << static_cast<int>(access);
  EXPECT_FALSE(CopyFile(Path("held.bin"), Path("copy.bin"), false));
  CloseFile(held);
  const FileHandle again = OpenFile(path, FileAccess::Write);
  EXPECT_TRUE(again.Valid());
  CloseFile(again);
}

TEST_F(Win32Files, OpenFailsOnMissingFilesAndDirectories) {
  EXPECT_FALSE(OpenFile(Path("missing"), FileAccess::Read).Valid());
  EXPECT_FALSE(OpenFile(Path("missing"), FileAccess::Write).Valid());
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_FALSE(OpenFile(dir_, FileAccess::Read).Valid());
  EXPECT_FALSE(OpenFile(dir_, FileAccess::CreateOrTruncate).Valid());
}

TEST_F(Win32Files, WriteStartsAtTheBeginningAndCreateTruncates) {
  const std::string path = Path("f.bin");
  WriteAll(path, "abcdef");
  const FileHandle file = OpenFile(path, FileAccess::Write);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(WriteFile(file, "XY", 2), 2);
  CloseFile(file);
  EXPECT_EQ(ReadAll(path), "XYcdef");
  WriteAll(path, "z");
  EXPECT_EQ(ReadAll(path), "z");
}

TEST_F(Win32Files, FileExistsOnlyForFiles) {
  WriteAll(Path("f"), "");
  const struct {
    std::string path;
    bool exists;
  } cases[] = {{Path("f"), true}, {dir_, false}, {Path("missing"), false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST_F(Win32Files, CreateNewFileIsExclusive) {
  const std::string path = Path("new.tmp");
  EXPECT_EQ(CreateNewFile(path), CreateResult::Created);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ReadAll(path), "");
  // Created closed again: it opens without sharing.
  const FileHandle file = OpenFile(path, FileAccess::Write);
  EXPECT_TRUE(file.Valid());
  CloseFile(file);

  WriteAll(path, "keep");
  EXPECT_EQ(CreateNewFile(path), CreateResult::NameTaken);
  EXPECT_EQ(ReadAll(path), "keep");
  EXPECT_EQ(CreateNewFile(Path("missing\\new.tmp")), CreateResult::Failed);
}

TEST_F(Win32Files, DeleteAndCopy) {
  WriteAll(Path("a"), "first");
  WriteAll(Path("b"), "second");
  EXPECT_FALSE(CopyFile(Path("a"), Path("b"), true));
  EXPECT_EQ(ReadAll(Path("b")), "second");
  EXPECT_TRUE(CopyFile(Path("a"), Path("b"), false));
  EXPECT_EQ(ReadAll(Path("b")), "first");
  EXPECT_TRUE(CopyFile(Path("a"), Path("c"), true));
  EXPECT_EQ(ReadAll(Path("c")), "first");
  EXPECT_FALSE(CopyFile(Path("missing"), Path("d"), false));
  EXPECT_FALSE(FileExists(Path("d")));

  EXPECT_TRUE(DeleteFile(Path("a")));
  EXPECT_FALSE(FileExists(Path("a")));
  EXPECT_FALSE(DeleteFile(Path("a")));
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The copy is made beside the target under a fresh name and renamed over
// it: a copy that fails leaves the target as it was and nothing beside it,
// and says why.
TEST_F(Win32Files, ACopyReplacesItsTargetWholeAndLeavesNothingBeside) {
  WriteAll(Path("target"), "installed before");
  WriteAll(Path("source"), "new");
  const FileHandle held = OpenFile(Path("source"), FileAccess::Read);
  ASSERT_TRUE(held.Valid());
  SetLastFailure("", "");
  EXPECT_FALSE(CopyFile(Path("source"), Path("target"), false));
  EXPECT_NE(LastFailure().reason, "");
  CloseFile(held);
  EXPECT_EQ(ReadAll(Path("target")), "installed before");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"source", "target"}));
  EXPECT_TRUE(CopyFile(Path("source"), Path("target"), false));
  EXPECT_EQ(ReadAll(Path("target")), "new");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"source", "target"}));
}

TEST_F(Win32Files, CreatePrivateDirectoryMakesAFreshDirectory) {
  const std::optional<std::string> first = CreatePrivateDirectory(dir_ + PathDelim);
  const std::optional<std::string> second = CreatePrivateDirectory(dir_ + PathDelim);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->rfind(PathDelim), dir_.size());
  EXPECT_TRUE(std::filesystem::is_directory(*first));
  EXPECT_TRUE(RemoveDirectory(*first));
  EXPECT_TRUE(RemoveDirectory(*second));
  EXPECT_EQ(Names(dir_), std::vector<std::string>{});

  const std::string missing = Path("missing") + PathDelim;
  EXPECT_FALSE(CreatePrivateDirectory(missing));
  EXPECT_EQ(LastFailure().path, missing);
  EXPECT_NE(LastFailure().reason, "");
}

TEST(Win32Directories, TempPathEndsWithADelimiterAndNamesADirectory) {
  const std::optional<std::string> temp = GetTempPath();
  ASSERT_TRUE(temp.has_value());
  ASSERT_FALSE(temp->empty());
  EXPECT_EQ(temp->back(), '\\');
  const DWORD attributes = ::GetFileAttributesA(temp->c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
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

TEST(Win32Clock, LocalSecondsAreTheLocalTimesSeconds) {
  SYSTEMTIME before, after;
  ::GetLocalTime(&before);
  const int seconds = LocalSeconds();
  ::GetLocalTime(&after);
  EXPECT_TRUE(seconds == before.wSecond || seconds == after.wSecond) << seconds;
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 59);
}

TEST(Win32Resources, FindsRcDataByNameInAnyCase) {
  for (const char* name : {"QVXTEST", "qvxtest"}) {
    const RcData found = FindRcData(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(std::vector<std::uint8_t>(found.Bytes().begin(), found.Bytes().end()),
              TestResourceBytes);
  }
  EXPECT_FALSE(FindRcData("TFORM1"));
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

TEST_F(Win32Files, ImmInstallIMERegistersTheModuleUnderItsLayoutText) {
  if (!UnderWine()) GTEST_SKIP() << "installs an input method for good";
  const std::string module = Path("quorv07.ime");
  WriteAll(module, "MZ");
  const std::uintptr_t layout = ImmInstallIME(module, "Quorvex");
  ASSERT_NE(layout, 0u);
  EXPECT_EQ(LayoutValue(layout, "Ime File"), module);
  EXPECT_EQ(LayoutValue(layout, "Layout Text"), "Quorvex");
}

}  // namespace
}  // namespace platform
