// What every backend of the operating-system interface must do: the same
// cases, built for the backend of the build (POSIX natively, Win32 under
// Wine). A case that holds for one system only belongs to that backend's
// own test.
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file_stream.h"
#include "platform/os/names.h"
#include "tests/support/expect.h"
#include "tests/support/test_files.h"

#ifndef _WIN32
#include "platform/os/linked_rcdata.h"
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::Entries;
using testsupport::ExpectNothingLeft;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteText;

// The resource QVXTEST that the program carries: on Windows from
// win32/test_resources.rc, on POSIX linked in here.
const std::uint8_t TestResource[] = {'T', 'P', 'F', '0', 0x01, 0xFF, 0x00, 0x80};
#ifndef _WIN32
const LinkedRcData TestResourceEntry{"QVXTEST", TestResource, sizeof TestResource};
#endif

class OsContract : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }

  TempDir dir_{"os-contract-"};
};

TEST(OsPaths, FixedTextsTakeTheSystemsDelimiter) {
  EXPECT_EQ(NativePath("\\quorv07.mb"), PathDelim + std::string("quorv07.mb"));
  EXPECT_EQ(NativePath(""), "");
}

// --- Names from outside ---------------------------------------------------------

// What every system refuses, and what it keeps whole: "\xB1\x5C" is one
// double-byte character whose second byte is no backslash.
TEST(OsNames, ANameIsOneEntryOfItsDirectoryOrRefusedByName) {
  for (const std::string& name : {std::string(), std::string("."), std::string(".."),
                                  std::string("a/b"), std::string("/"), std::string("x\0y", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WhyNotEntryName(name), "would leave its directory");
  }
  for (const std::string name : {"~fs70.IME", "FileSource1.IME", "\xB1\x5C.IME", "...x", "a b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WhyNotEntryName(name), std::nullopt);
    EXPECT_NO_THROW(RequireEntryName(name, "d"));
  }
  EXPECT_EQ(testsupport::MessageOf([] { RequireEntryName("../x", "/tmp", "<x>"); }),
            "/tmp: the name <x> would leave its directory");
}

// --- Files ----------------------------------------------------------------------

TEST_F(OsContract, WritesSeeksAndReadsBackExactBytes) {
  const std::string path = Path("data.bin");
  FileHandle file = OpenFile(path, FileAccess::CreateOrTruncate);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(WriteFile(file, "\x01\x02\x03\x04\x05", 5), 5);
  EXPECT_EQ(SeekFile(file, 0, 2), 5);
  EXPECT_EQ(SeekFile(file, 1, 0), 1);
  EXPECT_EQ(WriteFile(file, "\xAA", 1), 1);
  EXPECT_EQ(SeekFile(file, 0, 1), 2);
  CloseFile(file);
  EXPECT_EQ(ReadText(path), "\x01\xAA\x03\x04\x05");

  file = OpenFile(path, FileAccess::Read);
  ASSERT_TRUE(file.Valid());
  char bytes[16] = {};
  EXPECT_EQ(ReadFile(file, bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "\x01\xAA\x03\x04\x05");
  EXPECT_EQ(ReadFile(file, bytes, sizeof bytes), 0);
  CloseFile(file);
}

// A stream's failure carries its cause, the file and the system's reason, to
// the place that shows it, through a failure that reports it in its own
// words as well.
TEST_F(OsContract, StreamFailuresCarryTheirCause) {
  const std::string missing = Path("missing.bin");
  SetLastFailure("", "");
  try {
    TFileStream(missing, TFileStream::Mode::OpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& error) {
    ASSERT_TRUE(error.Cause().has_value());
    EXPECT_EQ(error.Cause()->path, missing);
    EXPECT_NE(error.Cause()->reason, "");
    EXPECT_NE(error.Cause()->code, 0);
    EXPECT_EQ(error.Names(), Exception::CausePath::Named);
  }

  const std::string readOnly = Path("read-only.bin");
  WriteText(readOnly, "x");
  TFileStream stream(readOnly, TFileStream::Mode::OpenRead);
  // Whatever fails in between is not the stream's cause.
  SetLastFailure(Path("other"), "other reason");
  try {
    stream.WriteBuffer("y", 1);
    ADD_FAILURE() << "wrote through a file opened to read";
  } catch (const EWriteError& error) {
    SetLastFailure(Path("later"), "later reason");
    const Exception reported("Error reading A.B: " + error.Message(), error);
    ASSERT_TRUE(reported.Cause().has_value());
    EXPECT_EQ(reported.Cause()->path, readOnly);
    EXPECT_NE(reported.Cause()->reason, "");
    EXPECT_NE(reported.Cause()->reason, "other reason");
    EXPECT_EQ(reported.Names(), Exception::CausePath::NotNamed);
  }

  // A failure recorded for another path is no cause of this one.
  SetLastFailure(Path("other"), "other reason");
  EXPECT_FALSE(FailureOf(missing).has_value());
  EXPECT_EQ(FailureOf(Path("other"))->reason, "other reason");
}

TEST_F(OsContract, AnOpenFileSharesNothingWithOtherOpens) {
  const std::string path = Path("held.bin");
  WriteText(path, "abc");
  const FileHandle held = OpenFile(path, FileAccess::Read);
  ASSERT_TRUE(held.Valid());
  for (FileAccess access : {FileAccess::Read, FileAccess::Write, FileAccess::CreateOrTruncate})
    EXPECT_FALSE(OpenFile(path, access).Valid()) << static_cast<int>(access);
  CloseFile(held);
  EXPECT_EQ(ReadText(path), "abc");
  const FileHandle again = OpenFile(path, FileAccess::Write);
  EXPECT_TRUE(again.Valid());
  CloseFile(again);
}

// A stream over a handle it is given closes it when it goes only when it
// owns it: a borrowed one stays open, and the file held, for its owner.
TEST_F(OsContract, AFileStreamClosesOnlyAHandleItOwns) {
  for (const auto ownership : {TFileStream::Handle::Borrowed, TFileStream::Handle::Owned}) {
    const bool owned = ownership == TFileStream::Handle::Owned;
    SCOPED_TRACE(owned ? "owned" : "borrowed");
    const std::string path = Path(owned ? "owned.bin" : "borrowed.bin");
    const FileHandle file = OpenFile(path, FileAccess::CreateOrTruncate);
    ASSERT_TRUE(file.Valid());
    {
      TFileStream stream(file, path, ownership);
      stream.WriteBuffer("abc", 3);
      EXPECT_EQ(stream.Path(), path);
    }
    const FileHandle reopened = OpenFile(path, FileAccess::Read);
    EXPECT_EQ(reopened.Valid(), owned);
    CloseFile(reopened);
    if (!owned) CloseFile(file);
    EXPECT_EQ(ReadText(path), "abc");
  }
}

TEST_F(OsContract, OpenFailsOnMissingFilesAndDirectories) {
  const struct {
    std::string path;
    FileAccess access;
  } cases[] = {
      {Path("missing"), FileAccess::Read},
      {Path("missing"), FileAccess::Write},
      {dir_.path(), FileAccess::Read},
      {dir_.path(), FileAccess::Write},
      {dir_.path(), FileAccess::CreateOrTruncate},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(OpenFile(c.path, c.access).Valid()) << c.path << " " << static_cast<int>(c.access);
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{});
}

TEST_F(OsContract, WriteStartsAtTheBeginningAndCreateTruncates) {
  const std::string path = Path("f.bin");
  WriteText(path, "abcdef");
  FileHandle file = OpenFile(path, FileAccess::Write);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(WriteFile(file, "XY", 2), 2);
  CloseFile(file);
  EXPECT_EQ(ReadText(path), "XYcdef");
  file = OpenFile(path, FileAccess::CreateOrTruncate);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(WriteFile(file, "z", 1), 1);
  CloseFile(file);
  EXPECT_EQ(ReadText(path), "z");
}

TEST_F(OsContract, FileExistsOnlyForFiles) {
  WriteText(Path("f"), "");
  const struct {
    std::string path;
    bool exists;
  } cases[] = {{Path("f"), true}, {dir_.path(), false}, {Path("missing"), false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST_F(OsContract, CreateNewFileIsExclusive) {
  const std::string path = Path("new.tmp");
  ASSERT_EQ(CreateNewFile(path), CreateResult::Created);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ReadText(path), "");
  // Created closed again: it opens without sharing.
  const FileHandle file = OpenFile(path, FileAccess::Write);
  EXPECT_TRUE(file.Valid());
  CloseFile(file);

  WriteText(path, "keep");
  EXPECT_EQ(CreateNewFile(path), CreateResult::NameTaken);
  EXPECT_EQ(ReadText(path), "keep");
  EXPECT_EQ(CreateNewFile(Path("missing") + PathDelim + "new.tmp"), CreateResult::Failed);
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"new.tmp"});
  EXPECT_TRUE(DeleteFile(path));
}

TEST_F(OsContract, DeleteFileSaysWhenNothingWasThere) {
  WriteText(Path("a"), "first");
  EXPECT_TRUE(DeleteFile(Path("a")));
  EXPECT_FALSE(FileExists(Path("a")));
  SetLastFailure("", "");
  EXPECT_FALSE(DeleteFile(Path("a")));
  EXPECT_EQ(LastFailure().path, Path("a"));
  EXPECT_NE(LastFailure().reason, "");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{});
}

// A file created and kept open is written and read back through its handle;
// a copy staged from it reads it from the start, wherever the handle stands,
// and replaces its target only when it is put in place.
TEST_F(OsContract, AFileKeptOpenIsCopiedInTwoSteps) {
  FileHandle held;
  ASSERT_EQ(CreateNewFile(Path("held.tmp"), held), CreateResult::Created);
  ASSERT_TRUE(held.Valid());
  EXPECT_EQ(WriteFile(held, "carried bytes", 13), 13);
  FileHandle again;
  EXPECT_EQ(CreateNewFile(Path("held.tmp"), again), CreateResult::NameTaken);
  EXPECT_EQ(CreateNewFile(Path("missing") + PathDelim + "new.tmp", again), CreateResult::Failed);
  EXPECT_FALSE(again.Valid());

  std::optional<Directory> into = CreatePrivateDirectory(dir_.path() + PathDelim);
  ASSERT_TRUE(into);
  const std::string target = into->path + PathDelim + "target";
  WriteText(target, "installed before");
  std::optional<StagedFile> staged = StageCopy(held, Path("held.tmp"), *into, "target");
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(staged->target, target);
  EXPECT_EQ(ReadText(into->path + PathDelim + staged->staged), "carried bytes");
  EXPECT_EQ(ReadText(target), "installed before");
  EXPECT_TRUE(PlaceFile(*into, *staged));
  EXPECT_EQ(ReadText(target), "carried bytes");
  // Placed, it is held open, and reads as what was copied.
  ASSERT_TRUE(staged->file.Valid());
  char bytes[32] = {};
  ASSERT_EQ(SeekFile(staged->file, 0, 0), 0);
  EXPECT_EQ(ReadFile(staged->file, bytes, sizeof bytes), 13);
  KeepFile(*staged);

  // A second copy from the same handle gives the same bytes; discarded once
  // placed, it goes again.
  std::optional<StagedFile> second = StageCopy(held, Path("held.tmp"), *into, "second");
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(PlaceFile(*into, *second));
  EXPECT_EQ(ReadText(into->path + PathDelim + "second"), "carried bytes");
  DiscardFile(*into, *second);
  EXPECT_EQ(Entries(into->path), std::vector<std::string>{"target"});
  EXPECT_TRUE(DeleteFile(target));
  EXPECT_TRUE(RemovePrivateDirectory(*into));

  // Closed, it goes (Windows) or is deleted by name (POSIX).
  CloseFile(held);
  DeleteFile(Path("held.tmp"));
  ExpectNothingLeft(dir_.path());
}

// A staged copy that cannot be made leaves nothing, names what failed, and
// a staged copy that is not placed or is thrown away leaves the target.
TEST_F(OsContract, AStagedCopyThatFailsOrIsDiscardedLeavesTheTarget) {
  std::optional<Directory> into = CreatePrivateDirectory(dir_.path() + PathDelim);
  ASSERT_TRUE(into);
  const std::string in = into->path + PathDelim;
  fs::create_directory(in + "folder");
  WriteText(in + "target", "installed before");
  FileHandle held;
  ASSERT_EQ(CreateNewFile(Path("held.tmp"), held), CreateResult::Created);
  ASSERT_EQ(WriteFile(held, "new", 3), 3);
  const struct {
    const char* what;
    FileHandle from;
    std::string to, failed;
  } cases[] = {
      {"target a directory", held, "folder", in + "folder"},
      {"no source", FileHandle{}, "target", Path("held.tmp")},
  };
  for (const auto& c : cases) {
    SetLastFailure("", "");
    EXPECT_FALSE(StageCopy(c.from, Path("held.tmp"), *into, c.to).has_value()) << c.what;
    EXPECT_EQ(LastFailure().path, c.failed) << c.what;
    EXPECT_NE(LastFailure().reason, "") << c.what;
    EXPECT_EQ(Entries(into->path), (std::vector<std::string>{"folder", "target"})) << c.what;
    ExpectNothingLeft(in + "folder", c.what);
  }
  std::optional<StagedFile> staged = StageCopy(held, Path("held.tmp"), *into, "target");
  ASSERT_TRUE(staged.has_value());
  DiscardFile(*into, *staged);
  EXPECT_EQ(ReadText(in + "target"), "installed before");
  EXPECT_EQ(Entries(into->path), (std::vector<std::string>{"folder", "target"}));
  CloseFile(held);
  DeleteFile(Path("held.tmp"));
  fs::remove(in + "folder");
  fs::remove(in + "target");
  EXPECT_TRUE(RemovePrivateDirectory(*into));
  ExpectNothingLeft(dir_.path());
}

// --- Whole-file outputs --------------------------------------------------------------

// Opens the test's directory for outputs, closed again when it goes.
class OpenedDirectory {
 public:
  explicit OpenedDirectory(const std::string& path) : handle_(OpenDirectory(path)) {}
  ~OpenedDirectory() { CloseDirectory(handle_); }
  OpenedDirectory(const OpenedDirectory&) = delete;
  OpenedDirectory& operator=(const OpenedDirectory&) = delete;
  DirectoryHandle operator*() const { return handle_; }

 private:
  DirectoryHandle handle_;
};

TEST_F(OsContract, PathKindTellsFilesFromTheRest) {
  WriteText(Path("file"), "x");
  fs::create_directory(Path("folder"));
  const OpenedDirectory dir(dir_.path());
  ASSERT_TRUE((*dir).Valid());
  const struct {
    std::string name;
    PathKind kind;
  } cases[] = {
      {"file", PathKind::File},
      {"folder", PathKind::Other},
      {"missing", PathKind::Missing},
      {"", PathKind::Missing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathKindAt(*dir, c.name), c.kind) << c.name;
    EXPECT_EQ(PathKindAt(*dir, c.name, true), c.kind) << c.name;
  }
  EXPECT_FALSE(IsStandardOutput(*dir, "file"));
  EXPECT_FALSE(IsStandardOutput(*dir, "missing"));

  EXPECT_FALSE(OpenDirectory(Path("file")).Valid());
  EXPECT_EQ(LastFailure().path, Path("file"));
  EXPECT_FALSE(OpenDirectory(Path("missing")).Valid());
  EXPECT_EQ(LastFailure().path, Path("missing"));
  EXPECT_NE(LastFailure().reason, "");
}

// An output is written under a fresh name, kept open, and renamed over the
// file it replaces; without replacing, a name already there stops it.
TEST_F(OsContract, AnOutputIsCreatedExclusivelyAndRenamedIntoPlace) {
  WriteText(Path("target"), "before");
  fs::create_directory(Path("folder"));
  const OpenedDirectory dir(dir_.path());
  FileHandle file;
  ASSERT_EQ(CreateExclusive(*dir, "new", file), CreateResult::Created);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(WriteFile(file, "after", 5), 5);
  CloseFile(file);
  FileHandle again;
  EXPECT_EQ(CreateExclusive(*dir, "new", again), CreateResult::NameTaken);
  EXPECT_EQ(CreateExclusive(*dir, "folder", again), CreateResult::NameTaken);
  EXPECT_EQ(CreateExclusive(*dir, std::string("missing") + PathDelim + "new", again),
            CreateResult::Failed);
  EXPECT_FALSE(again.Valid());

  EXPECT_FALSE(RenameFile(*dir, "new", "target", false, false));
  EXPECT_EQ(ReadText(Path("new")), "after");
  EXPECT_EQ(ReadText(Path("target")), "before");
  EXPECT_TRUE(RenameFile(*dir, "new", "target", true, false));
  EXPECT_EQ(ReadText(Path("target")), "after");
  EXPECT_TRUE(DeleteFile(*dir, "target"));
  EXPECT_FALSE(DeleteFile(*dir, "target"));
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"folder"});
}

// Once a directory is open, what is made in it goes there, whatever becomes
// of its path: on POSIX it may be renamed, and the name taken by another
// directory, which stays as it was; on Windows the open directory cannot be
// renamed.
TEST_F(OsContract, AnOpenDirectoryIsReachedThroughItsHandleOnly) {
  fs::create_directory(Path("out"));
  const OpenedDirectory dir(Path("out"));
  ASSERT_TRUE((*dir).Valid());
  std::error_code notMoved;
  fs::rename(Path("out"), Path("moved"), notMoved);
  const std::string opened = notMoved ? Path("out") : Path("moved");
  if (!notMoved) fs::create_directory(Path("out"));

  FileHandle file;
  ASSERT_EQ(CreateExclusive(*dir, "new", file), CreateResult::Created);
  EXPECT_EQ(WriteFile(file, "made", 4), 4);
  CloseFile(file);
  EXPECT_TRUE(RenameFile(*dir, "new", "target", true, false));
  EXPECT_EQ(ReadText(opened + PathDelim + "target"), "made");
  const DirectoryHandle sub = MakeDirectory(*dir, "sub", "sub");
  ASSERT_TRUE(sub.Valid());
  CloseDirectory(sub);
  EXPECT_TRUE(fs::is_directory(opened + PathDelim + "sub"));
  if (!notMoved) ExpectNothingLeft(Path("out"));

  EXPECT_TRUE(DeleteFile(*dir, "target"));
  EXPECT_TRUE(RemoveDirectory(*dir, "sub"));
  KeepOnInterruption(*dir, "sub");
  ExpectNothingLeft(opened);
}

// A directory is made anew or not at all: nothing that stands under its
// name, a link to a directory included, is taken for it.
TEST_F(OsContract, MakeDirectoryRefusesANameTaken) {
  WriteText(Path("file"), "x");
  fs::create_directory(Path("folder"));
  const OpenedDirectory dir(dir_.path());
  for (const std::string name : {"file", "folder"}) {
    SetLastFailure("", "");
    EXPECT_FALSE(MakeDirectory(*dir, name, "shown " + name).Valid()) << name;
    EXPECT_EQ(LastFailure().path, "shown " + name);
    EXPECT_NE(LastFailure().reason, "");
  }
  const DirectoryHandle made = MakeDirectory(*dir, "made", "made");
  ASSERT_TRUE(made.Valid());
  FileHandle file;
  ASSERT_EQ(CreateExclusive(made, "inside", file), CreateResult::Created);
  CloseFile(file);
  EXPECT_TRUE(fs::is_regular_file(Path("made") + PathDelim + "inside"));
  EXPECT_FALSE(RemoveDirectory(*dir, "made"));
  EXPECT_TRUE(DeleteFile(made, "inside"));
  CloseDirectory(made);
  EXPECT_TRUE(RemoveDirectory(*dir, "made"));
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"file", "folder"}));
}

// --- Directories ------------------------------------------------------------------

TEST_F(OsContract, CreatePrivateDirectoryMakesAFreshDirectory) {
  std::optional<Directory> first = CreatePrivateDirectory(dir_.path() + PathDelim);
  std::optional<Directory> second = CreatePrivateDirectory(dir_.path() + PathDelim);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->Valid());
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(first->path.rfind(PathDelim), dir_.path().size());
  EXPECT_EQ(first->path.substr(0, dir_.path().size()), dir_.path());
  EXPECT_TRUE(fs::is_directory(first->path));
  EXPECT_TRUE(RemovePrivateDirectory(*first));
  EXPECT_FALSE(first->Valid());
  EXPECT_TRUE(RemovePrivateDirectory(*second));
  ExpectNothingLeft(dir_.path());

  const std::string missing = Path("missing") + PathDelim;
  EXPECT_FALSE(CreatePrivateDirectory(missing));
  EXPECT_EQ(LastFailure().path, missing);
  EXPECT_NE(LastFailure().reason, "");
  ExpectNothingLeft(dir_.path());
}

TEST_F(OsContract, RemoveDirectoryRemovesOnlyAnEmptyDirectory) {
  fs::create_directory(Path("full"));
  WriteText(Path("full") + PathDelim + "file", "x");
  EXPECT_FALSE(RemoveDirectory(Path("full")));
  EXPECT_FALSE(RemoveDirectory(Path("missing")));
  EXPECT_TRUE(fs::is_regular_file(Path("full") + PathDelim + "file"));
}

TEST(OsDirectories, TempPathEndsWithTheDelimiterAndNamesADirectory) {
  const std::optional<std::string> temp = GetTempPath();
  ASSERT_TRUE(temp.has_value());
  ASSERT_FALSE(temp->empty());
  EXPECT_EQ(temp->back(), PathDelim);
  EXPECT_TRUE(fs::is_directory(*temp)) << *temp;
}

// --- Clock --------------------------------------------------------------------------

TEST(OsClock, LocalSecondsAreTheLocalTimesSeconds) {
  const std::time_t before = std::time(nullptr);
  const int seconds = LocalSeconds();
  const std::time_t after = std::time(nullptr);
  std::vector<int> possible;
  for (std::time_t t = before; t <= after; ++t) possible.push_back(std::localtime(&t)->tm_sec);
  EXPECT_NE(std::find(possible.begin(), possible.end(), seconds), possible.end()) << seconds;
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 59);
}

// --- Code page 936 -------------------------------------------------------------------

TEST(OsText, CodePage936BecomesUtf8UnlessItIsNoText) {
  const struct {
    std::string text;
    std::optional<std::string> utf8;
  } cases[] = {
      {"", ""},
      {"Quorvex", "Quorvex"},
      // "an zhuang" (install)
      {"\xB0\xB2\xD7\xB0", "\xE5\xAE\x89\xE8\xA3\x85"},
      // A lead byte with nothing after it.
      {"ab\xB0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8From936(c.text), c.utf8) << c.text;
}

// --- Resources ----------------------------------------------------------------------

TEST(OsResources, FindsRcDataByNameInAnyCase) {
  for (const char* name : {"QVXTEST", "qvxtest", "QvxTest"}) {
    const RcData found = FindRcData(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(std::vector<std::uint8_t>(found.Bytes().begin(), found.Bytes().end()),
              std::vector<std::uint8_t>(std::begin(TestResource), std::end(TestResource)));
  }
  EXPECT_FALSE(FindRcData("TFORM1"));
  EXPECT_FALSE(FindRcData("QVXTES"));
}

}  // namespace
}  // namespace platform
