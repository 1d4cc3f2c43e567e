// What only the POSIX backend does: its directories, the modes and links of
// its files, the input-method registry file, the terminal boxes and forms,
// and linked resources; what every backend does is in os_contract_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/linked_rcdata.h"
#include "platform/os/names.h"
#include "platform/os/os.h"
#include "platform/os/posix/terminal.h"
#include "platform/os/ui.h"
#include "tests/support/box_texts.h"
#include "tests/support/terminal_session.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr char TempPrefix[] = "posix-platform-";

// --- Directories -------------------------------------------------------------

// A POSIX name is its bytes: Windows' separators, streams and devices are
// plain names here, and a byte 0x81 does not make the '/' after it part of a
// character.
TEST(EntryNames, OnlyASlashOrAZeroLeavesTheDirectory) {
  for (const std::string name : {"a\\b", "a:b", "FileSource1.", "x ", "NUL", "con.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::WhyNotEntryName(name), std::nullopt);
    EXPECT_FALSE(platform::IsDeviceName(name));
  }
  EXPECT_EQ(platform::WhyNotEntryName("\x81/xx"), "would leave its directory");
}

TEST(TempPath, FollowsTmpdirWithFinalSeparator) {
  // The directory is 5001 characters long and does not exist. The result is compared as text, so
  // the function must neither look the directory up nor cut it to a fixed buffer.
  const std::string longDir = "/" + std::string(5000, 'd');
  // An unset and an empty TMPDIR both give /tmp/. A final slash is added only where it is missing,
  // so "/var/tmp" and "/var/tmp/" give the same result and a caller can append a name directly.
  const struct {
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {std::nullopt, "/tmp/"},   {"", "/tmp/"},
      {"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"},
      {longDir, longDir + "/"},
  };
  for (const auto& c : cases) {
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(platform::GetTempPath(), c.expected) << c.tmpdir.value_or("(unset)");
  }
}

TEST(SystemDirectory, IsCreatedUnderThePlatformDirectory) {
  TempDir temp(TempPrefix);
  // Longer than any Windows path, in components a file system accepts.
  const std::string part(100, 'p');
  const std::string deep = temp / (part + "/" + part + "/" + part + "/explicit");
  // The cases run in order of precedence: the explicit directory wins over both others, then
  // XDG_DATA_HOME, then HOME. A relative XDG_DATA_HOME counts as unset. The last two cases expect
  // the same directory, so the last one also shows that a directory already there is accepted.
  const struct {
    std::optional<std::string> platformDir, dataHome, home;
    std::string expected;
  } cases[] = {
      {deep, temp / "data", temp / "home", deep + "/system"},
      {std::nullopt, temp / "data", temp / "home", temp / "data/quorvex-platform/system"},
      {std::nullopt, "relative", temp / "home", temp / "home/.local/share/quorvex-platform/system"},
      {std::nullopt, std::nullopt, temp / "home",
       temp / "home/.local/share/quorvex-platform/system"},
  };
  for (const auto& c : cases) {
    ScopedEnv platformDir("QUORVEX_PLATFORM_DIR", c.platformDir);
    ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::GetSystemDirectory(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
  }
}

TEST(SystemDirectory, IsNothingWhenItCannotBeDeterminedOrCreated) {
  TempDir temp(TempPrefix);
  WriteText(temp / "file", "x");
  {
    // With all three variables unset there is nothing to build a path from. The block ends these
    // settings before the second half sets the platform directory again.
    ScopedEnv platformDir("QUORVEX_PLATFORM_DIR", std::nullopt);
    ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(platform::GetSystemDirectory(), std::nullopt);
  }
  // A regular file stands where a parent directory is needed, so nothing can be created below it.
  // The answer is nothing, not a fallback to the data or home directory.
  ScopedEnv platformDir("QUORVEX_PLATFORM_DIR", temp / "file/platform");
  EXPECT_EQ(platform::GetSystemDirectory(), std::nullopt);
}

// --- Files -------------------------------------------------------------------

// A directory opened as the backend opens one.
struct OpenedDirectory {
  // O_DIRECTORY makes the open fail on anything but a directory, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  explicit OpenedDirectory(const fs::path& path)
      : directory{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), -1, {}, path} {}
  ~OpenedDirectory() { platform::CloseDirectory(directory); }
  platform::Directory directory;
};

// The installer's copies: staged from the file it holds open, then put in
// place.
std::string StagedAndPlaced(const fs::path& source, const fs::path& target) {
  // The source is opened once, and its handle is what the copy is staged from; the path goes along
  // with it as a second argument.
  const platform::FileHandle held = platform::OpenFile(source, platform::FileAccess::Read);
  if (!held.Valid()) return "cannot open " + source.string();
  OpenedDirectory into(target.parent_path());
  // Staging comes first and leaves the target's name alone; PlaceFile then puts the finished copy
  // under that name. The staged file belongs to the directory `into` holds open, so `into` has to
  // outlive both steps.
  std::optional<platform::StagedFile> staged =
      platform::StageCopy(held, source, into.directory, target.filename());
  platform::CloseFile(held);
  if (!staged) return "not staged: " + platform::LastFailure().reason;
  const bool placed = platform::PlaceFile(into.directory, *staged);
  platform::KeepFile(*staged);
  // The outcome is returned as text so that a failed comparison in a test prints the step that
  // failed and its reason.
  return placed ? "placed" : "not placed: " + platform::LastFailure().reason;
}

TEST(StagedCopy, ReplacesTheTargetAsAWhole) {
  TempDir temp(TempPrefix);
  WriteText(temp / "source", "new contents");
  WriteText(temp / "target", "old contents that were longer");
  struct stat before {};
  ASSERT_EQ(::stat((temp / "target").c_str(), &before), 0);
  ASSERT_EQ(StagedAndPlaced(temp / "source", temp / "target"), "placed");
  struct stat after {};
  ASSERT_EQ(::stat((temp / "target").c_str(), &after), 0);
  // A new inode number shows that the name now refers to another file and that the old one was not
  // rewritten. A program that still has the old file open keeps its old contents.
  EXPECT_NE(before.st_ino, after.st_ino);
  // The old text has 29 characters and the new one 12, so a copy written over the old file without
  // truncating it would leave a tail behind.
  EXPECT_EQ(ReadText(temp / "target"), "new contents");
  // The directory must hold just these two names: a staging file left behind would appear here as
  // a third.
  EXPECT_EQ(Entries(temp.path()), (std::vector<std::string>{"source", "target"}));
}

// A copy is a new file: an owner-only temporary file must not make the
// installed code table owner-only.
TEST(StagedCopy, GivesTheCopyTheModeOfANewFile) {
  TempDir temp(TempPrefix);
  WriteText(temp / "source", "payload");
  ASSERT_EQ(::chmod((temp / "source").c_str(), 0600), 0);
  // The mask is set to a known value so that the expected mode does not depend on who runs the
  // test. A new file asks for 0666, and 0666 without 022 is 0644. Taking over the source's mode
  // would give 0600 instead.
  const mode_t mask = ::umask(022);
  ASSERT_EQ(StagedAndPlaced(temp / "source", temp / "target"), "placed");
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((temp / "target").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(StagedCopy, ReplacesAPlantedLinkWithoutWritingThroughIt) {
  TempDir temp(TempPrefix);
  WriteText(temp / "source", "payload");
  WriteText(temp / "victim", "untouched");
  // Opening "target" for writing by its name would follow the link and overwrite the victim.
  // Putting a finished file in place by renaming replaces the link itself, which is what the three
  // checks below tell apart.
  fs::create_symlink(temp / "victim", temp / "target");
  ASSERT_EQ(StagedAndPlaced(temp / "source", temp / "target"), "placed");
  EXPECT_EQ(ReadText(temp / "victim"), "untouched");
  EXPECT_FALSE(fs::is_symlink(temp / "target"));
  EXPECT_EQ(ReadText(temp / "target"), "payload");
}

TEST(CreateNewFile, RefusesAnExistingNameAndAPlantedLink) {
  TempDir temp(TempPrefix);
  WriteText(temp / "taken", "kept");
  // The link points to a name that does not exist. A plain create would follow it and make
  // "elsewhere"; an exclusive create refuses the link itself, whatever it points to.
  fs::create_symlink(temp / "elsewhere", temp / "planted");
  EXPECT_EQ(platform::CreateNewFile(temp / "taken"), platform::CreateResult::NameTaken);
  EXPECT_EQ(platform::CreateNewFile(temp / "planted"), platform::CreateResult::NameTaken);
  EXPECT_EQ(ReadText(temp / "taken"), "kept");
  EXPECT_FALSE(fs::exists(temp / "elsewhere"));
  ASSERT_EQ(platform::CreateNewFile(temp / "new"), platform::CreateResult::Created);
  struct stat info {};
  ASSERT_EQ(::stat((temp / "new").c_str(), &info), 0);
  // The file starts out readable and writable by its owner alone, unlike a placed copy, which gets
  // the ordinary mode of a new file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);
}

TEST(CreatePrivateDirectory, MakesADirectoryOnlyItsOwnerMayEnter) {
  TempDir temp(TempPrefix);
  // With an empty mask the system takes no bits away, so the 0700 found below must come from the
  // mode the function itself asks for.
  const mode_t mask = ::umask(0);
  std::optional<platform::Directory> made = platform::CreatePrivateDirectory(temp.path() + "/");
  ::umask(mask);
  ASSERT_TRUE(made);
  struct stat info {};
  // lstat does not follow links, so a link to a directory would fail the check that follows. The
  // mask 07777 also takes in the set-id and sticky bits, which must be clear.
  ASSERT_EQ(::lstat(made->path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(platform::RemovePrivateDirectory(*made));

  // The parent does not exist and is not created along the way; the reason recorded is the
  // system's own text for the error.
  EXPECT_FALSE(platform::CreatePrivateDirectory(temp.path() + "/missing/"));
  EXPECT_EQ(platform::LastFailure().reason, "No such file or directory");
}

// Another user who may write to the temporary directory renames the private
// directory away and puts a link to a directory of their own under its
// name: what is made, placed and removed inside it still goes into the
// directory made, and nothing of theirs is touched.
TEST(CreatePrivateDirectory, IsReachedAsMadeWhateverTakesItsName) {
  TempDir temp(TempPrefix);
  std::optional<platform::Directory> made = platform::CreatePrivateDirectory(temp.path() + "/");
  ASSERT_TRUE(made);
  fs::create_directory(temp / "theirs");
  WriteText(temp / "theirs/quorv07.ime", "their module");
  // From here on made->path leads through the link into "theirs", while the handle inside *made
  // still refers to the directory now called "moved". Any step that went by the path would
  // therefore touch "theirs/quorv07.ime", which has the same name on purpose of the checks below.
  fs::rename(made->path, temp / "moved");
  fs::create_directory_symlink(temp / "theirs", made->path);

  WriteText(temp / "source", "the module");
  const platform::FileHandle source =
      platform::OpenFile(temp / "source", platform::FileAccess::Read);
  std::optional<platform::StagedFile> copy =
      platform::StageCopy(source, temp / "source", *made, "quorv07.ime");
  platform::CloseFile(source);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(platform::PlaceFile(*made, *copy));
  EXPECT_EQ(ReadText(temp / "moved/quorv07.ime"), "the module");
  EXPECT_EQ(ReadText(temp / "theirs/quorv07.ime"), "their module");
  // Discarding after placing removes the file under its final name, again through the open
  // directory, so the copy in "moved" goes and the file of the same name in "theirs" stays.
  platform::DiscardFile(*made, *copy);
  EXPECT_FALSE(fs::exists(temp / "moved/quorv07.ime"));
  // The link is not the directory made: it stays, as does their directory.
  EXPECT_FALSE(platform::RemovePrivateDirectory(*made));
  EXPECT_TRUE(fs::is_symlink(made->path));
  EXPECT_EQ(Entries(temp / "theirs"), std::vector<std::string>{"quorv07.ime"});
}

// In a directory with the sticky bit only a file's owner (or the
// directory's, or root) may replace it: such a file is refused when the
// copy is staged, before anything is written. As nobody, in a child.
TEST(StagedCopy, RefusesAnotherUsersFileInAStickyDirectory) {
  // Giving a file to one user and acting as another takes root, so the test is skipped for anyone
  // else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  TempDir temp(TempPrefix);
  fs::create_directory(temp / "shared");
  // These permissions are 01777, as on a usual /tmp: everybody may create files here, but the
  // sticky bit limits who may rename or remove them.
  fs::permissions(temp / "shared", fs::perms::all | fs::perms::sticky_bit);
  WriteText(temp / "shared/quorv07.mb", "root's code table");
  WriteText(temp / "source", "payload");
  // The child gives up root and must still be able to enter the temporary directory and read the
  // source. Otherwise it would fail for a reason other than the sticky bit.
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((temp / "source").c_str(), 0644), 0);
  // Giving up root cannot be reversed, so it happens in a child and the tests that follow keep
  // their rights.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The group has to change first: once the user id is no longer root, setgid would be refused.
    // Exit status 3 means the rights could not be dropped, 4 that the copy ended in any other way
    // than the expected refusal.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const std::string result = StagedAndPlaced(temp / "source", temp / "shared/quorv07.mb");
    ::_exit(result == "not staged: Operation not permitted" ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // No staging file may remain beside the untouched target, since the refusal comes before
  // anything is written.
  EXPECT_EQ(Entries(temp / "shared"), std::vector<std::string>{"quorv07.mb"});
  EXPECT_EQ(ReadText(temp / "shared/quorv07.mb"), "root's code table");
}

// --- Input Method Manager ------------------------------------------------------

class ImeInstall : public ::testing::Test {
 protected:
  // The platform directory is named but not created, so tests can see whether an installation
  // creates anything in it. The initializer reads temp_, which must therefore be constructed
  // before platformDir_.
  ImeInstall() : platformDir_("QUORVEX_PLATFORM_DIR", temp_ / "platform") {
    fs::create_directory(temp_ / "src");
    WriteText(temp_ / "src/quorv07.ime", "module one");
    WriteText(temp_ / "src/other.ime", "module two");
  }
  std::string Module(const std::string& name) const { return temp_ / ("src/" + name); }
  // Installs the module `name` of src/, handed over open as the installer
  // hands it (not open at all when it is missing).
  std::uintptr_t Install(const std::string& name, const std::string& layoutText) const {
    const platform::FileHandle module =
        platform::OpenFile(Module(name), platform::FileAccess::Read);
    // The result is the number of the keyboard layout, or 0 when the installation failed.
    const std::uintptr_t layout = platform::ImmInstallIME(module, Module(name), layoutText);
    platform::CloseFile(module);
    return layout;
  }
  std::string Registry() const { return ReadText(temp_ / "platform/registry.reg"); }
  // Puts a registry in place before an installation, creating the platform directory first because
  // the fixture leaves it out.
  void SetRegistry(const std::string& text) const {
    fs::create_directories(temp_ / "platform");
    WriteText(temp_ / "platform/registry.reg", text);
  }

  // The order of these two members matters: temp_ is constructed first because platformDir_ is
  // given a path inside it. Destruction runs the other way, so the variable is let go before the
  // directory.
  TempDir temp_{TempPrefix};
  ScopedEnv platformDir_;
};

// Ends in a backslash and leaves the bracket open: each use appends the eight digits of a layout
// number and "]".
constexpr const char* LayoutKey =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\";

TEST_F(ImeInstall, RegistersModulesAndUpdatesAReinstalledOne) {
  // With no registry file yet, the first number is E0020804 and the file is created with its
  // header line. The next module gets E0030804: the upper half counts up and the lower half stays
  // 0804.
  EXPECT_EQ(Install("quorv07.ime", "Quorvex"), 0xE0020804u);
  EXPECT_EQ(Registry(), std::string("Windows Registry Editor Version 5.00\n\n") + LayoutKey +
                            "E0020804]\n\"Ime File\"=\"quorv07.ime\"\n"
                            "\"Layout Text\"=\"Quorvex\"\n\n");
  EXPECT_EQ(ReadText(temp_ / "platform/system/quorv07.ime"), "module one");

  EXPECT_EQ(Install("other.ime", "Other"), 0xE0030804u);
  WriteText(Module("quorv07.ime"), "module one, again");
  // The same file name finds its existing key, so the number stays E0020804. The layout text and
  // the module's contents are replaced, and the key keeps its place before the one of other.ime.
  EXPECT_EQ(Install("quorv07.ime", "Quorvex 2"), 0xE0020804u);
  EXPECT_EQ(Registry(), std::string("Windows Registry Editor Version 5.00\n\n") + LayoutKey +
                            "E0020804]\n\"Ime File\"=\"quorv07.ime\"\n"
                            "\"Layout Text\"=\"Quorvex 2\"\n\n" +
                            LayoutKey +
                            "E0030804]\n\"Ime File\"=\"other.ime\"\n"
                            "\"Layout Text\"=\"Other\"\n\n");
  EXPECT_EQ(ReadText(temp_ / "platform/system/quorv07.ime"), "module one, again");
  // Neither the registry nor the module may leave a temporary file behind after three
  // installations.
  EXPECT_EQ(Entries(temp_ / "platform"), (std::vector<std::string>{"registry.reg", "system"}));
}

TEST_F(ImeInstall, KeepsOtherKeysAndTakesTheFirstFreeNumber) {
  // E002 is taken, though written in lower case, and so is E004, which leaves E003 as the first
  // free number. The input also has CRLF line ends, a key of another branch, a value continued on
  // a second line, and no blank line at its end.
  const std::string before =
      std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
      "[HKEY_CURRENT_USER\\Keyboard Layout\\Preload]\r\n\"1\"=\"00000804\"\r\n\r\n" + LayoutKey +
      "e0020804]\r\n\"Ime File\"=\"first.ime\"\r\n\"Layout File\"=hex:00,\\\r\n  01\r\n\r\n" +
      LayoutKey + "E0040804]\r\n\"Ime File\"=\"third.ime\"\r\n";
  SetRegistry(before);
  // The quote, the backslash and the double-byte character whose second
  // byte is a backslash.
  const std::string layoutText = "Q\"\\\x81\x5C";
  EXPECT_EQ(Install("quorv07.ime", layoutText), 0xE0030804u);
  // Existing keys keep their order, spelling and continued value, while line ends become LF and
  // the last key gains its blank line. The new key goes to the end, not between E002 and E004. In
  // its text the quote and the lone backslash are escaped, but the 5C after 81 is half of a
  // character and stays single.
  EXPECT_EQ(Registry(),
            std::string("Windows Registry Editor Version 5.00\n\n") +
                "[HKEY_CURRENT_USER\\Keyboard Layout\\Preload]\n\"1\"=\"00000804\"\n\n" +
                LayoutKey +
                "e0020804]\n\"Ime File\"=\"first.ime\"\n\"Layout File\"=hex:00,\\\n  01\n\n" +
                LayoutKey + "E0040804]\n\"Ime File\"=\"third.ime\"\n\n" + LayoutKey +
                "E0030804]\n\"Ime File\"=\"quorv07.ime\"\n"
                "\"Layout Text\"=\"Q\\\"\\\\\x81\x5C\"\n\n");
}

TEST_F(ImeInstall, FailsWithoutChangingAnything) {
  EXPECT_EQ(Install("missing.ime", "Quorvex"), 0u);
  EXPECT_FALSE(fs::exists(temp_ / "platform/registry.reg"));
  // A line break would end the quoted value in the middle of its line and spoil the registry file,
  // so the text is refused.
  EXPECT_EQ(Install("quorv07.ime", "Two\nlines"), 0u);
  EXPECT_FALSE(fs::exists(temp_ / "platform/registry.reg"));
  // In turn: an empty file, which is not the same as a missing one; another header; a value before
  // any key; and a key without its closing bracket. Each must be left as it is, since rewriting a
  // file that was not understood could lose its contents.
  for (const std::string unparsable :
       {"", "REGEDIT4\n", "Windows Registry Editor Version 5.00\n\n\"a\"=\"b\"\n",
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\n"}) {
    SetRegistry(unparsable);
    EXPECT_EQ(Install("quorv07.ime", "Quorvex"), 0u) << unparsable;
    EXPECT_EQ(Registry(), unparsable);
  }
  // The system directory must not have received the module either, in any of the failures above.
  EXPECT_FALSE(fs::exists(temp_ / "platform/system/quorv07.ime"));
}

TEST_F(ImeInstall, AFailureSaysWhatFailedAndWhy) {
  const std::string registry = temp_ / "platform/registry.reg";
  const struct {
    const char* what;
    std::string module, layoutText;  // the module's name in src/
    // A plain function pointer is enough because the lambdas capture nothing; the platform
    // directory is passed in. Each one sets up the obstacle its case is about.
    void (*prepare)(const fs::path& platform);
    std::string path, reason;
  } cases[] = {
      {"module not open", "missing.ime", "Quorvex", [](const fs::path&) {}, Module("missing.ime"),
       "Bad file descriptor"},
      {"line break", "quorv07.ime", "Two\nlines", [](const fs::path&) {}, Module("quorv07.ime"),
       "a line break in the name or the layout text"},
      {"registry a directory", "quorv07.ime", "Quorvex",
       [](const fs::path& platform) { fs::create_directories(platform / "registry.reg"); },
       registry, "Is a directory"},
      {"registry unparsable", "quorv07.ime", "Quorvex",
       [](const fs::path& platform) {
         fs::create_directories(platform);
         WriteText(platform / "registry.reg", "REGEDIT4\n");
       },
       registry, "not a registry file"},
      {"system directory a file", "quorv07.ime", "Quorvex",
       [](const fs::path& platform) {
         fs::create_directories(platform);
         WriteText(platform / "system", "");
       },
       temp_ / "platform/system", "Not a directory"},
  };
  for (const auto& c : cases) {
    c.prepare(temp_ / "platform");
    // The last failure outlives the call that set it, so it is cleared here; otherwise a case that
    // recorded nothing could pass on the values of the case before.
    platform::SetLastFailure("", "");
    EXPECT_EQ(Install(c.module, c.layoutText), 0u) << c.what;
    EXPECT_EQ(platform::LastFailure().path, c.path) << c.what;
    EXPECT_EQ(platform::LastFailure().reason, c.reason) << c.what;
    // Each case starts without a platform directory, so an obstacle left from one cannot cause the
    // failure of the next.
    fs::remove_all(temp_ / "platform");
  }
}

// The module is read through the handle it is handed, never by its name:
// a file put under that name meanwhile is not what is installed.
TEST_F(ImeInstall, InstallsWhatItIsHandedOpen) {
  const platform::FileHandle module =
      platform::OpenFile(Module("quorv07.ime"), platform::FileAccess::Read);
  ASSERT_TRUE(module.Valid());
  // The open handle follows the file to its new name, and the old name then gets other contents.
  // The installation below is handed both: the name decides what the module is called, the handle
  // what it contains.
  fs::rename(Module("quorv07.ime"), Module("moved.ime"));
  WriteText(Module("quorv07.ime"), "planted module");
  EXPECT_EQ(platform::ImmInstallIME(module, Module("quorv07.ime"), "Quorvex"), 0xE0020804u);
  platform::CloseFile(module);
  EXPECT_EQ(ReadText(temp_ / "platform/system/quorv07.ime"), "module one");
}

// An installation taken back leaves the registry and the system directory
// as they were, byte for byte: a module installed before comes back, a new
// one goes; only the last installation can be taken back.
TEST_F(ImeInstall, AnInstallationTakenBackLeavesEverythingAsItWas) {
  // The CRLF line ends and the missing blank line at the end are what an installation would
  // normalise. Only putting back the saved bytes passes the comparison below; deleting the new key
  // would not be enough.
  const std::string before =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n";
  for (const bool installedBefore : {false, true}) {
    SCOPED_TRACE(installedBefore ? "module installed before" : "new module");
    SetRegistry(before);
    // The system directory is made in advance in both rounds, so the new module's round can end
    // with it empty but present.
    fs::create_directories(temp_ / "platform/system");
    if (installedBefore) WriteText(temp_ / "platform/system/quorv07.ime", "the module before");
    const std::uintptr_t layout = Install("quorv07.ime", "Quorvex");
    ASSERT_EQ(layout, 0xE0020804u);
    EXPECT_EQ(ReadText(temp_ / "platform/system/quorv07.ime"), "module one");
    // A number other than the last one installed is refused, and the refusal must not use up the
    // chance to undo, because the next line still succeeds.
    EXPECT_FALSE(platform::UndoImmInstallIME(layout + 1));
    EXPECT_TRUE(platform::UndoImmInstallIME(layout));
    EXPECT_EQ(Registry(), before);
    if (installedBefore) {
      EXPECT_EQ(ReadText(temp_ / "platform/system/quorv07.ime"), "the module before");
    }
    EXPECT_EQ(Entries(temp_ / "platform/system"), installedBefore
                                                      ? std::vector<std::string>{"quorv07.ime"}
                                                      : std::vector<std::string>{});
    // Taking back works once: the same number is refused the second time.
    EXPECT_FALSE(platform::UndoImmInstallIME(layout));
    fs::remove_all(temp_ / "platform");
  }
}

// --- Terminal ----------------------------------------------------------------

TEST(TerminalEncoding, IsTheLocaleCodesetWhenItCanShowChinese) {
  // A codeset that can hold Chinese is kept as named. ASCII, which glibc calls ANSI_X3.4-1968,
  // Latin-1, an empty name and an unknown one all fall back to UTF-8.
  const struct {
    const char* codeset;
    const char* expected;
  } cases[] = {
      {"UTF-8", "UTF-8"},           {"GBK", "GBK"},          {"GB18030", "GB18030"},
      {"ANSI_X3.4-1968", "UTF-8"},  {"ISO-8859-1", "UTF-8"}, {"", "UTF-8"},
      {"NO-SUCH-CODESET", "UTF-8"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::posix::ChooseTerminalEncoding(c.codeset), c.expected) << c.codeset;
}

TEST(TerminalEncoding, ConvertsCodePage936AndMarksWhatItCannotShow) {
  const struct {
    std::string text;
    const char* encoding;
    std::string expected;
  } cases[] = {
      // "an zhuang" (install)
      {"Quorvex\xB0\xB2\xD7\xB0", "UTF-8", "Quorvex\xE5\xAE\x89\xE8\xA3\x85"},
      {"Quorvex\xB0\xB2\xD7\xB0", "GBK", "Quorvex\xB0\xB2\xD7\xB0"},
      {"a\xFF"
       "b",
       "UTF-8", "a?b"},
      {"end\xB0", "UTF-8", "end?"},
      {"\xB0\xB2!", "ANSI_X3.4-1968", "?!"},
      {"\xB0\xB2!", "NO-SUCH-CODESET",
       "?"
       "?!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::posix::ToTerminal(c.text, c.encoding), c.expected) << c.expected;
}

// The question box of the installer, and how the terminal shows it.
constexpr const char* QuestionCaption = testsupport::boxtext::QuestionCaption.cp936.data();
constexpr const char* QuestionText = testsupport::boxtext::StartQuestion.cp936.data();
// The box texts are passed in as code page 936, and these are the same texts as a UTF-8 terminal
// must show them, with the heading marks and line ends the box adds.
const std::string QuestionHeadingUtf8 =
    "== " + std::string(testsupport::boxtext::QuestionCaption.utf8) + " ==\n";
const std::string QuestionTextUtf8 = std::string(testsupport::boxtext::StartQuestion.utf8) + "\n";
constexpr const char* YesNoUtf8 = "[\xE6\x98\xAF(Y)] [\xE5\x90\xA6(N)]\n";
constexpr const char* OkUtf8 = "[\xE7\xA1\xAE\xE5\xAE\x9A]\n";

TEST(MessageBox, YesNoAnswers) {
  // Answers count in either case, with blanks around them, with CRLF, or without a line end. The
  // Chinese words are read in the terminal's own encoding. Other lines, even empty ones, make the
  // box ask again, and the end of input means No, so a run without a user never agrees.
  const struct {
    std::string input;
    const char* encoding;
    int expected;
  } cases[] = {
      {"y\n", "UTF-8", platform::IDYES},
      {"Y\n", "UTF-8", platform::IDYES},
      {"\xE6\x98\xAF\n", "UTF-8", platform::IDYES},  // "shi" (yes)
      {"\xCA\xC7\r\n", "GBK", platform::IDYES},
      {"  y  \n", "UTF-8", platform::IDYES},
      {"n\n", "UTF-8", platform::IDNO},
      {"N", "UTF-8", platform::IDNO},
      {"\xE5\x90\xA6\n", "UTF-8", platform::IDNO},  // "fou" (no)
      {"", "UTF-8", platform::IDNO},
      {"maybe\n\ny\n", "UTF-8", platform::IDYES},
      {"maybe\n", "UTF-8", platform::IDNO},
  };
  for (const auto& c : cases) {
    TerminalSession session(c.input, c.encoding);
    EXPECT_EQ(platform::MessageBox(0, QuestionText, QuestionCaption,
                                   platform::MB_YESNO | platform::MB_ICONQUESTION),
              c.expected)
        << c.input;
  }
}

TEST(MessageBox, PrintsTheConvertedTextsAndAsksAgain) {
  TerminalSession session("what\ny\n");
  platform::MessageBox(1, QuestionText, QuestionCaption,
                       platform::MB_YESNO | platform::MB_ICONQUESTION);
  // The first line is no answer, so the box asks again by repeating the line of choices alone; the
  // heading and the text appear once.
  EXPECT_EQ(session.Printed(), QuestionHeadingUtf8 + QuestionTextUtf8 + YesNoUtf8 + YesNoUtf8);
}

TEST(MessageBox, OkBoxesCloseOnAnyLineOrEndOfInput) {
  for (const unsigned type :
       {platform::MB_OK | platform::MB_ICONINFORMATION, platform::MB_OK | platform::MB_ICONERROR}) {
    // An OK box has a single result, so even "n" gives IDOK, and the end of input closes the box
    // instead of waiting.
    for (const std::string input : {"", "n\n", "\n"}) {
      TerminalSession session(input);
      EXPECT_EQ(platform::MessageBox(0, "Stream read error", "Setup", type), platform::IDOK);
      EXPECT_EQ(session.Printed(), std::string("== Setup ==\nStream read error\n") + OkUtf8);
    }
  }
}

// --- Forms and the message loop ----------------------------------------------

struct FormProbe {
  // The counters tell which callback ran. The callbacks hold `this`, so the probe must stay where
  // it was constructed for as long as its window exists; the destructor ends the window first.
  int clicks = 0, closes = 0;
  platform::WindowHandle window = 0;

  // Setup's form; its button and its close box post `quitCode` unless it is
  // nothing.
  explicit FormProbe(std::optional<int> quitCode) {
    platform::FormView form;
    form.caption = "Setup";
    form.clientWidth = 351;
    form.clientHeight = 229;
    platform::ButtonView button;
    button.caption = "\xC8\xB7\xB6\xA8";
    // quitCode is captured by copy because the parameter is gone once the constructor returns,
    // long before the message loop calls this.
    button.onClick = [this, quitCode] {
      ++clicks;
      if (quitCode) platform::PostQuitMessage(*quitCode);
    };
    form.buttons.push_back(button);
    form.onClose = [this, quitCode] {
      ++closes;
      // Closing posts one more than clicking, so the loop's result tells them apart: a probe made
      // with 10 gives 10 for a click and 11 for a close.
      if (quitCode) platform::PostQuitMessage(*quitCode + 1);
    };
    window = platform::CreateFormWindow(form);
  }
  ~FormProbe() { platform::DestroyWindow(window); }
};

TEST(MessageLoop, ReturnsAPostedQuitAtOnce) {
  TerminalSession session("\n");
  FormProbe probe(0);
  EXPECT_NE(probe.window, 0u);
  platform::ShowWindow(probe.window);
  // The quit is posted before the loop starts, so the loop must return it without showing the form
  // or taking the waiting input line as a click. The probe's own code 0 would show up if it did.
  platform::PostQuitMessage(3);
  EXPECT_EQ(platform::RunMessageLoop(), 3);
  EXPECT_EQ(session.Printed(), "");
  EXPECT_EQ(probe.clicks + probe.closes, 0);
}

TEST(MessageLoop, ALineClicksTheButtonAndEndOfInputClosesTheForm) {
  const struct {
    std::string input;
    int code, clicks, closes;
  } cases[] = {
      {"\n", 10, 1, 0},
      {"", 11, 0, 1},
  };
  for (const auto& c : cases) {
    TerminalSession session(c.input);
    FormProbe probe(10);
    platform::ShowWindow(probe.window);
    EXPECT_EQ(platform::RunMessageLoop(), c.code);
    EXPECT_EQ(probe.clicks, c.clicks);
    EXPECT_EQ(probe.closes, c.closes);
    EXPECT_EQ(session.Printed(), std::string("== Setup ==\n") + OkUtf8);
  }
}

TEST(MessageLoop, EndsWhenNothingIsLeftToWaitOn) {
  {  // shown at zero size: closed without being shown
    TerminalSession session("\n");
    FormProbe probe(20);
    // At zero size there is nothing a user could click, so the waiting line is not taken as one.
    // The close callback runs and posts 20 + 1.
    platform::SetWindowSize(probe.window, 0, 0);
    platform::ShowWindow(probe.window);
    EXPECT_EQ(platform::RunMessageLoop(), 21);
    EXPECT_EQ(probe.closes, 1);
    EXPECT_EQ(session.Printed(), "");
  }
  {  // closed at end of input, posting nothing
    TerminalSession session("");
    // Neither callback posts a quit here. The loop has to notice that no input is left and end by
    // itself with 0; otherwise it would wait forever.
    FormProbe probe(std::nullopt);
    platform::ShowWindow(probe.window);
    EXPECT_EQ(platform::RunMessageLoop(), 0);
    EXPECT_EQ(probe.closes, 1);
  }
}

// --- Linked resources ----------------------------------------------------------

TEST(FindRcData, FindsAnEntryOnlyWhileItIsLinked) {
  EXPECT_FALSE(platform::FindRcData("TFORM2"));
  {
    const std::uint8_t description[] = {'T', 'P', 'F', '0'};
    // The object makes its data findable for as long as it lives. It refers to the array without
    // copying it, so the array is declared first and outlives it.
    platform::LinkedRcData entry{"TFORM2", description, sizeof description};
    // The name is found whatever its case, and the pointer compared below is that of the array
    // itself.
    const platform::RcData found = platform::FindRcData("tform2");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.Bytes().data(), description);
    EXPECT_EQ(found.Bytes().size(), sizeof description);
  }
  EXPECT_FALSE(platform::FindRcData("TFORM2"));
}

// --- Interruptions -----------------------------------------------------------

// A tool makes a temporary file for each file source of the description it
// reads, as many as the description holds: every one is removed when a
// signal ends the run, however many there are.
TEST(Interruption, RemovesEveryFileMadeHoweverMany) {
  TempDir dir(TempPrefix);
  constexpr int Files = 300;
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  // The child must end here, by signal or by _exit: returning would run the rest of the tests a
  // second time and remove the parent's temporary directory.
  if (child == 0) {
    platform::RemoveRegisteredOnInterruption();
    for (int i = 0; i < Files; ++i) {
      const std::string path = dir.path() + "/file" + std::to_string(i);
      // Creating the file is all the child does to have it removed later; CreateNewFile itself
      // must register it.
      if (platform::CreateNewFile(path) != platform::CreateResult::Created) ::_exit(3);
    }
    ::raise(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The clean-up must still let SIGTERM end the process, so that a parent sees the true cause. An
  // exit status of 3 means a file could not be made, 4 that the signal did not end the run.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(fs::is_empty(dir.path()))
      << std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
}

// What an interruption removes inside an open directory is removed there,
// through it, even when the directory has been moved away and a link to
// another one put in its place: nothing in the other one is touched.
TEST(Interruption, RemovesInsideAMovedDirectoryThroughItsHandle) {
  TempDir dir(TempPrefix);
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "elsewhere");
  // These have the names of the entries the child makes in "out", so a removal that went by path
  // through the link would hit them.
  WriteText(dir / "elsewhere/new", "not ours");
  WriteText(dir / "elsewhere/made", "not ours");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    platform::RemoveRegisteredOnInterruption();
    // The handle is taken before the directory is moved, and the entries below are made through
    // it, so the clean-up has something that still leads to "moved".
    const platform::DirectoryHandle out = platform::OpenDirectory(dir / "out");
    platform::FileHandle file;
    if (platform::CreateExclusive(out, "new", file) != platform::CreateResult::Created) ::_exit(3);
    if (!platform::MakeDirectory(out, "made", "made").Valid()) ::_exit(3);
    // The forms with an error code keep an exception from leaving the child's block. A failed
    // rename is noticed as well: "out" would still exist, and creating the link under that name
    // would fail.
    std::error_code error;
    fs::rename(dir / "out", dir / "moved", error);
    fs::create_directory_symlink("elsewhere", dir / "out", error);
    if (error) ::_exit(5);
    ::raise(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_TRUE(fs::is_empty(dir / "moved"));
  EXPECT_EQ(Entries(dir / "elsewhere"), (std::vector<std::string>{"made", "new"}));
}

// --- Whole-file outputs ------------------------------------------------------------

// A character device and a pipe are streams, and so is a link to one when
// the link is followed; only such a stream is opened in place, never
// created, truncated or taken for a file swapped in under its name.
TEST(OutputStreams, AreToldApartAndOpenedInPlaceOnly) {
  TempDir dir(TempPrefix);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // One link is absolute and leads out of the directory, the others are relative, so following has
  // to work for both kinds.
  fs::create_symlink("/dev/null", dir / "to-null");
  fs::create_symlink("fifo", dir / "to-fifo");
  WriteText(dir / "file", "kept");
  fs::create_symlink("file", dir / "to-file");
  const platform::DirectoryHandle at = platform::OpenDirectory(dir.path());
  const platform::DirectoryHandle dev = platform::OpenDirectory("/dev");
  using platform::PathKind;
  EXPECT_EQ(platform::PathKindAt(dev, "null"), PathKind::Stream);
  EXPECT_EQ(platform::PathKindAt(at, "fifo"), PathKind::Stream);
  const struct {
    const char* name;
    PathKind kind;
  } links[] = {
      {"to-null", PathKind::Stream}, {"to-fifo", PathKind::Stream}, {"to-file", PathKind::File}};
  for (const auto& link : links) {
    EXPECT_EQ(platform::PathKindAt(at, link.name), PathKind::Link) << link.name;
    // The third argument asks for the kind of what the link leads to; without it the link itself
    // is reported.
    EXPECT_EQ(platform::PathKindAt(at, link.name, true), link.kind) << link.name;
  }

  const platform::FileHandle null = platform::OpenStream(at, "to-null", "to-null");
  ASSERT_TRUE(null.Valid());
  EXPECT_EQ(platform::WriteFile(null, "x", 1), 1);
  platform::CloseFile(null);
  // A regular file, a link to one and a missing name are all refused, and the failure names the
  // path given as the last argument. The checks after the loop show that the refusal neither
  // emptied the file nor created the missing one.
  for (const char* name : {"file", "to-file", "missing"}) {
    EXPECT_FALSE(platform::OpenStream(at, name, name).Valid()) << name;
    EXPECT_EQ(platform::LastFailure().path, name);
  }
  EXPECT_EQ(ReadText(dir / "file"), "kept");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  platform::CloseDirectory(at);
  platform::CloseDirectory(dev);
}

}  // namespace
