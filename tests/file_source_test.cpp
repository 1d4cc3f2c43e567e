// TFileSource: its properties, its temporary files, FileData in both forms,
// and its record in a written description.
#include "filesrc/file_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compressstream/compress_stream.h"
#include "formstream/formstream.h"
#include "platform/components/classes.h"
#include "platform/components/forms.h"
#include "platform/os/os.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/stream.h"
#include "tests/support/bytes.h"
#include "tests/support/expect.h"
#include "tests/support/test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using filesrc::TFileSource;
using platform::TMemoryStream;
using namespace testsupport;

namespace {

constexpr char TempPrefix[] = "file-source-test-";

std::string Contents(const TMemoryStream& stream) {
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

TMemoryStream StreamOf(const std::string& bytes) { return TMemoryStream(Text(bytes)); }

// A string of every byte value, long enough to span several chunks.
std::string Noise(std::size_t size) {
  std::string text(size, '\0');
  std::uint32_t state = 7;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16 & (state & 0x100 ? 0x0F : 0xFF));
  }
  return text;
}

// --- Properties ----------------------------------------------------------------

TEST(FileSourceClass, PublishesItsPropertiesInOrderAndIsRegistered) {
  std::vector<std::string> names;
  for (const platform::TPropInfo& property : TFileSource::StaticClass().Properties())
    names.push_back(property.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Compress", "DisplayLabel", "Extension", "FileName",
                                             "Store"}));
  filesrc::StartUp();
  EXPECT_EQ(platform::FindClass("tfilesource"), &TFileSource::StaticClass());
}

TEST(FileSourceProperties, CompressTrueSetsStoreAndFalseLeavesIt) {
  TFileSource source(nullptr);
  EXPECT_FALSE(source.Compress());
  EXPECT_FALSE(source.Store());
  source.SetCompress(true);
  EXPECT_TRUE(source.Store());
  source.SetCompress(false);
  EXPECT_FALSE(source.Compress());
  EXPECT_TRUE(source.Store());
  source.SetStore(false);
  EXPECT_FALSE(source.Compress());
  EXPECT_FALSE(source.Store());
}

TEST(FileSourceProperties, FileNameSetsTheExtension) {
  const struct {
    std::string path;
    std::string extension;
  } cases[] = {
      {"C:\\a.b\\file", ""},
      {"x.tar.gz", ".gz"},
      {"C:\\TEMP\\quorv07.IME", ".IME"},
      {"d:x.y", ".y"},
      {"C:.x", ".x"},
      {"a.b:c", ""},
      {"name.", "."},
      {"noext", ""},
      {"", ""},
      {platform::NativePath("tmp\\a.b\\file"), ""},
      // \xB1\x5C is one character whose second byte is no backslash.
      {"\xB1\x5C.txt", ".txt"},
      {"dir\\\xB1\x5C.IME", ".IME"},
      {"a.b\xB1\x5C"
       "c",
       ".b\xB1\x5C"
       "c"},
      {"a.b\\\xB1\x5C"
       "c",
       ""},
  };
  for (const auto& c : cases) {
    TFileSource source(nullptr);
    source.SetExtension(".old");
    source.SetFileName(c.path);
    EXPECT_EQ(source.Extension(), c.extension) << c.path;
  }
}

TEST(FileSourceProperties, FileNameReadsEmptyUnlessAFileIsThere) {
  TempDir dir(TempPrefix);
  WriteText(dir / "here.dat", "x");
  fs::create_directory(dir / "sub.dir");
  const struct {
    std::string path;
    std::string reads;
  } cases[] = {
      {dir / "here.dat", dir / "here.dat"},
      {dir / "missing.dat", ""},
      {dir / "sub.dir", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    TFileSource source(nullptr);
    source.SetFileName(c.path);
    EXPECT_EQ(source.FileName(), c.reads) << c.path;
  }
}

// --- FileData ---------------------------------------------------------------------

// Each form written and read back; the stored form is the length and the
// bytes, the compressed one of an empty file its header and a zero length.
TEST(FileData, EachFormRoundTripsAndWritesItsLayout) {
  const std::string noise70k = Noise(70000);
  const struct {
    bool compress;
    std::string content;
    std::optional<std::string> payload;  // where the layout is fixed here
  } cases[] = {
      {false, "", Le32<std::string>(0)},
      {false, "abc", Le32<std::string>(3) + "abc"},
      {false, noise70k, Le32<std::string>(70000) + noise70k},
      {true, "", std::string("KWZR10\0\0\0\0", 10)},
      {true, Noise(100000), std::nullopt},
  };
  TempDir dir(TempPrefix);
  for (const auto& c : cases) {
    const std::string label =
        (c.compress ? "compressed, " : "stored, ") + std::to_string(c.content.size());
    WriteText(dir / "in.dat", c.content);
    TFileSource writer(nullptr);
    writer.SetFileName(dir / "in.dat");
    if (c.compress) {
      writer.SetCompress(true);
    } else {
      writer.SetStore(true);
    }
    TMemoryStream payload;
    writer.WriteFileData(payload);
    if (c.payload) {
      EXPECT_EQ(Contents(payload), *c.payload) << label;
    }

    TFileSource reader(nullptr);
    reader.SetCompress(c.compress);
    payload.SetPosition(0);
    reader.ReadFileData(payload);
    EXPECT_EQ(ReadText(reader.FileName()), c.content) << label;
  }
}

// How many threads pack FileData is the writer's to choose, one unless it
// says otherwise: the payload is the one stream of the file whatever the
// number, and the number is recorded nowhere.
TEST(FileData, PacksTheSameStreamOnAnyNumberOfThreads) {
  TempDir dir(TempPrefix);
  const std::string content = Noise(200000);
  WriteText(dir / "in.dat", content);
  TMemoryStream file = StreamOf(content);
  TMemoryStream expected;
  compressstream::TCompressStream(1).Pack(file, expected,
                                          static_cast<std::int32_t>(content.size()));
  EXPECT_EQ(TFileSource(nullptr).PackThreads(), 1u);
  for (const unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    TFileSource writer(nullptr);
    writer.SetFileName(dir / "in.dat");
    writer.SetCompress(true);
    writer.SetPackThreads(threads);
    EXPECT_EQ(writer.PackThreads(), threads);
    TMemoryStream payload;
    writer.WriteFileData(payload);
    EXPECT_EQ(Contents(payload), Contents(expected));
  }
}

TEST(FileData, MalformedPayloadFailsAndTheTemporaryFileGoesWithTheComponent) {
  const struct {
    bool compress;
    std::string payload;
    std::string message;
  } cases[] = {
      {false, "", "Stream read error"},
      {false, std::string("\1\0\0", 3), "Stream read error"},
      {false, Le32<std::string>(5) + "abcd", "Stream read error"},
      {false, Le32<std::string>(0xFFFFFFFF) + "abcd", "Invalid file length"},
      {false, Le32<std::string>(0x80000000), "Invalid file length"},
      {true, "KWZR11" + Le32<std::string>(0), "Wrong file type"},
      {true, "KWZR10" + Le32<std::string>(10), "Stream read error"},
  };
  for (const auto& c : cases) {
    auto source = std::make_unique<TFileSource>(nullptr);
    source->SetCompress(c.compress);
    TMemoryStream payload = StreamOf(c.payload);
    EXPECT_EQ(MessageOf([&] { source->ReadFileData(payload); }), c.message) << c.message;
    const std::string temporary = source->FileName();
    EXPECT_TRUE(platform::FileExists(temporary)) << c.message;
    source.reset();
    EXPECT_FALSE(fs::exists(temporary)) << c.message;
  }
}

TEST(FileData, MissingFileIsReportedByNameAndNothingIsWritten) {
  TempDir dir(TempPrefix);
  fs::create_directory(dir / "sub.IME");
  for (const std::string& path : {dir / "a.IME", dir / "sub.IME", std::string()}) {
    TFileSource source(nullptr);
    source.SetName("FileSource1");
    source.SetFileName(path);
    source.SetStore(true);
    TMemoryStream payload;
    EXPECT_EQ(MessageOf([&] { source.WriteFileData(payload); }),
              "FileSource1 cannot store file: " + path + " (file is missing)");
    EXPECT_TRUE(payload.Bytes().empty());
  }
}

TEST(FileData, FileTooLongForItsLengthFieldIsRefused) {
  TempDir dir(TempPrefix);
  const std::string path = dir / "huge.dat";
  {
    // One byte written past a seek: a sparse file that takes no space. Not
    // fs::resize_file, which the i686 Windows run time limits to 2^31 - 1.
    std::ofstream huge(path, std::ios::binary);
    huge.seekp((std::streamoff{1} << 31) - 1);
    huge.put('\0');
    ASSERT_TRUE(huge.good());
  }
  ASSERT_EQ(fs::file_size(path), std::uintmax_t{1} << 31);
  TFileSource source(nullptr);
  source.SetName("FileSource2");
  source.SetFileName(path);
  source.SetStore(true);
  TMemoryStream payload;
  EXPECT_EQ(MessageOf([&] { source.WriteFileData(payload); }),
            "FileSource2 cannot store file: " + path + " (file is too large)");
  EXPECT_TRUE(payload.Bytes().empty());
}

#ifndef _WIN32

// The bytes of a pipe whose writing end is closed again, and the path that
// opens it anew: a file without a size.
class FilledPipe {
 public:
  explicit FilledPipe(const std::string& bytes) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    read_ = ends[0];
    // Within the pipe's buffer, so that no second thread has to write.
    if (::write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("pipe too small");
    ::close(ends[1]);
  }
  ~FilledPipe() { ::close(read_); }
  FilledPipe(const FilledPipe&) = delete;
  FilledPipe& operator=(const FilledPipe&) = delete;

  std::string Path() const { return "/dev/fd/" + std::to_string(read_); }

 private:
  int read_;
};

TEST(FileData, CarriesAFileOfUnknownSizeWhole) {
  // A /proc file reports a size of 0 whatever it holds.
  const std::string proc = "/proc/version";
  const std::string procBytes = ReadText(proc);
  ASSERT_FALSE(procBytes.empty());
  // Two chunks, so that the compressed form needs more than one read.
  const std::string piped = Noise(40000);
  for (const bool compress : {false, true}) {
    for (const bool pipe : {true, false}) {
      const std::string& content = pipe ? piped : procBytes;
      std::optional<FilledPipe> filled;
      if (pipe) filled.emplace(content);
      TFileSource writer(nullptr);
      writer.SetFileName(pipe ? filled->Path() : proc);
      writer.SetStore(true);
      writer.SetCompress(compress);
      TMemoryStream payload;
      writer.WriteFileData(payload);
      if (!compress) {
        EXPECT_EQ(Contents(payload),
                  Le32<std::string>(static_cast<std::uint32_t>(content.size())) + content)
            << "pipe " << pipe;
      }
      TFileSource reader(nullptr);
      reader.SetCompress(compress);
      payload.SetPosition(0);
      reader.ReadFileData(payload);
      EXPECT_TRUE(ReadText(reader.FileName()) == content)
          << "compress " << compress << ", pipe " << pipe;
    }
  }
}

#endif

// --- The component's own temporary file ---------------------------------------

TEST(TemporaryFile, IsDeletedWhenTheComponentGoesOrFileNameIsAssigned) {
  TempDir dir(TempPrefix);
  WriteText(dir / "outside.dat", "keep");
  const std::string stored = Le32<std::string>(2) + "hi";

  auto destroyed = std::make_unique<TFileSource>(nullptr);
  TMemoryStream first = StreamOf(stored);
  destroyed->ReadFileData(first);
  const std::string destroyedFile = destroyed->FileName();
  ASSERT_EQ(ReadText(destroyedFile), "hi");
  destroyed.reset();
  EXPECT_FALSE(fs::exists(destroyedFile));

  // Assigning its own file's path still deletes the file: it is no longer
  // the component's to delete later.
  TFileSource renamed(nullptr);
  TMemoryStream second = StreamOf(stored);
  renamed.ReadFileData(second);
  const std::string ownFile = renamed.FileName();
  renamed.SetFileName(ownFile);
  EXPECT_FALSE(fs::exists(ownFile));
  EXPECT_EQ(renamed.FileName(), "");

  // An outside file is never the component's to delete.
  auto outside = std::make_unique<TFileSource>(nullptr);
  outside->SetFileName(dir / "outside.dat");
  outside->SetFileName(dir / "other.dat");
  outside->SetFileName(dir / "outside.dat");
  outside.reset();
  EXPECT_EQ(ReadText(dir / "outside.dat"), "keep");
}

// What the handle the component keeps gives, read from the start.
std::string ReadThrough(platform::FileHandle file) {
  std::string text(64, '\0');
  if (platform::SeekFile(file, 0, 0) != 0) return "<no seek>";
  const std::int64_t n = platform::ReadFile(file, text.data(), text.size());
  return n < 0 ? "<no read>" : text.substr(0, static_cast<std::size_t>(n));
}

// The file is written through the handle it was created with, and that
// handle stays with the component until the file is deleted.
TEST(TemporaryFile, StaysOpenWithWhatFileDataGaveUntilItIsDeleted) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    TFileSource source(nullptr);
    source.SetCompress(compress);
    EXPECT_FALSE(source.File().Valid());
    const std::string content = "the code table";
    TMemoryStream payload;
    if (compress) {
      TMemoryStream file = StreamOf(content);
      compressstream::TCompressStream().Pack(file, payload,
                                             static_cast<std::int32_t>(content.size()));
    } else {
      const std::string stored = Le32<std::string>(14) + content;
      payload.WriteBuffer(stored.data(), stored.size());
    }
    payload.SetPosition(0);
    source.ReadFileData(payload);
    ASSERT_TRUE(source.File().Valid());
    EXPECT_EQ(ReadThrough(source.File()), content);
    const std::string own = source.FileName();
    source.ReleaseFile();
    EXPECT_FALSE(source.File().Valid());
    EXPECT_FALSE(fs::exists(own));
  }
}

#ifndef _WIN32

// In a temporary directory that others may write to, another user can put a
// file of their own under the name; the handle still reads what was
// unpacked.
TEST(TemporaryFile, ItsHandleKeepsWhatWasUnpackedWhateverBecomesOfTheName) {
  TempDir dir(TempPrefix);
  ScopedEnv tmpdir("TMPDIR", dir.path());
  TFileSource source(nullptr);
  source.SetExtension(".MB");
  TMemoryStream payload = StreamOf(Le32<std::string>(8) + "unpacked");
  source.ReadFileData(payload);
  const std::string name = source.FileName();
  ASSERT_FALSE(name.empty());
  fs::remove(name);
  WriteText(name, "planted by someone else");
  EXPECT_EQ(source.FileName(), name);
  EXPECT_EQ(ReadThrough(source.File()), "unpacked");
}

std::string TempName(const TempDir& dir, int seconds, int counter, const std::string& extension) {
  return dir / ("~fs" + std::to_string(seconds) + std::to_string(counter) + extension);
}

// Runs `attempt` (planting files for the given second and making one name)
// until the clock's second did not change in between; returns the second.
template <class Attempt>
int WithinOneSecond(Attempt attempt) {
  for (;;) {
    const int seconds = platform::LocalSeconds();
    attempt(seconds);
    if (platform::LocalSeconds() == seconds) return seconds;
  }
}

TEST(TemporaryFile, IsNamedAfterTheSecondsAndTheFirstFreeCounter) {
  TempDir dir(TempPrefix);
  ScopedEnv tmpdir("TMPDIR", dir.path() + "/");
  TFileSource source(nullptr);
  source.SetExtension(".IME");
  std::string made;
  const int seconds = WithinOneSecond([&](int) { made = source.MakeTempFile(); });
  EXPECT_EQ(made, TempName(dir, seconds, 0, ".IME"));
  struct stat info {};
  ASSERT_EQ(::lstat(made.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(TemporaryFile, SkipsTakenNamesAndNeverFollowsAPlantedLink) {
  TempDir dir(TempPrefix);
  ScopedEnv tmpdir("TMPDIR", dir.path());
  TFileSource source(nullptr);
  source.SetExtension(".MB");
  std::string made;
  const int seconds = WithinOneSecond([&](int s) {
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    for (int counter = 0; counter < 3; ++counter) WriteText(TempName(dir, s, counter, ".MB"), "");
    fs::create_directory(TempName(dir, s, 3, ".MB"));
    // A link to where an attacker wants the file: it must not be created there.
    ::symlink((dir / "target").c_str(), TempName(dir, s, 4, ".MB").c_str());
    made = source.MakeTempFile();
  });
  EXPECT_EQ(made, TempName(dir, seconds, 5, ".MB"));
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_TRUE(fs::is_regular_file(made));
}

TEST(TemporaryFile, ASecondReadReplacesTheFirstFile) {
  TempDir dir(TempPrefix);
  ScopedEnv tmpdir("TMPDIR", dir.path());
  TFileSource source(nullptr);
  source.SetExtension(".IME");
  TMemoryStream first = StreamOf(Le32<std::string>(1) + "1");
  source.ReadFileData(first);
  TMemoryStream second = StreamOf(Le32<std::string>(1) + "2");
  source.ReadFileData(second);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files.push_back(entry.path().string());
  EXPECT_EQ(files, std::vector<std::string>{source.FileName()});
  EXPECT_EQ(ReadText(source.FileName()), "2");
}

TEST(TemporaryFile, ThatCannotBeCreatedFailsToOpen) {
  TempDir dir(TempPrefix);
  ScopedEnv tmpdir("TMPDIR", dir / "missing");
  TFileSource source(nullptr);
  source.SetExtension(".IME");
  std::string message;
  const int seconds = WithinOneSecond([&](int) {
    TMemoryStream payload = StreamOf(Le32<std::string>(0));
    message = MessageOf([&] { source.ReadFileData(payload); });
  });
  EXPECT_EQ(message,
            "Cannot open file " + dir.path() + "/missing/~fs" + std::to_string(seconds) + "0.IME");
  EXPECT_EQ(source.FileName(), "");
}

// An Extension is a description's text. One that would take the name out of
// the temporary directory is refused by name and gets no file, neither where
// it leads nor in the temporary directory; "\x81/" is no double-byte
// character (0x2F is no trail byte), so its '/' is a separator too. The
// directory and the link are planted as the counters go, so that the path
// would resolve. Windows' separators are plain bytes of a POSIX name.
TEST(TemporaryFile, AnExtensionThatLeadsElsewhereIsRefused) {
  TempDir dir(TempPrefix);
  fs::create_directory(dir / "tmp");
  ScopedEnv tmpdir("TMPDIR", dir / "tmp");
  fs::create_directory(dir / "elsewhere");
  for (int seconds = 0; seconds < 60; ++seconds) {
    const std::string stem = "tmp/~fs" + std::to_string(seconds) + "0";
    fs::create_directory(dir / stem);
    fs::create_directory_symlink(dir / "elsewhere", dir / (stem + "\x81"));
  }
  for (const std::string extension : {"/../x.IME", "\x81/x.IME"}) {
    SCOPED_TRACE(extension);
    TFileSource source(nullptr);
    source.SetExtension(extension);
    TMemoryStream payload = StreamOf(Le32<std::string>(1) + "x");
    std::string message;
    const int seconds =
        WithinOneSecond([&](int) { message = MessageOf([&] { source.ReadFileData(payload); }); });
    EXPECT_EQ(message, dir.path() + "/tmp: the name ~fs" + std::to_string(seconds) + "0" +
                           extension + " would leave its directory");
    EXPECT_FALSE(fs::exists(dir / "tmp/x.IME"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere/x.IME"));
    EXPECT_EQ(source.FileName(), "");
  }
  for (const std::string extension : {"\\..\\x.IME", ":x.IME"}) {
    SCOPED_TRACE(extension);
    TFileSource source(nullptr);
    source.SetExtension(extension);
    TMemoryStream payload = StreamOf(Le32<std::string>(1) + "x");
    source.ReadFileData(payload);
    EXPECT_EQ(fs::path(source.FileName()).parent_path(), dir / "tmp");
    EXPECT_EQ(ReadText(source.FileName()), "x");
  }
}

#endif  // _WIN32

// --- The record in a description ------------------------------------------------

TEST(FileSourceRecord, HoldsItsPropertiesInTheirOrder) {
  TempDir dir(TempPrefix);
  const std::string file = dir / "x.dat";
  WriteText(file, "abc");
  const std::string head = Short<std::string>("TFileSource") + Short<std::string>("Src");
  const std::string left = Short<std::string>("Left") + "\x02\x02";
  const struct {
    bool store;
    std::string fileName;
    std::int32_t designInfo;
    std::string record;
  } cases[] = {
      {false, file, 2,
       head + Short<std::string>("Compress") + "\x08" + Short<std::string>("DisplayLabel") +
           "\x06" + Short<std::string>("Label") + Short<std::string>("Extension") + "\x06" +
           Short<std::string>(".dat") + Short<std::string>("FileName") + "\x06" +
           Short<std::string>(file) + Short<std::string>("Store") + "\x08" + left +
           std::string(2, '\0')},
      {false, dir / "gone.dat", 0,
       head + Short<std::string>("Compress") + "\x08" + Short<std::string>("DisplayLabel") +
           "\x06" + Short<std::string>("Label") + Short<std::string>("Extension") + "\x06" +
           Short<std::string>(".dat") + Short<std::string>("Store") + "\x08" +
           std::string(2, '\0')},
      {true, file, 0x7FFF0002,
       head + Short<std::string>("Compress") + "\x08" + Short<std::string>("DisplayLabel") +
           "\x06" + Short<std::string>("Label") + Short<std::string>("Extension") + "\x06" +
           Short<std::string>(".dat") + Short<std::string>("Store") + "\x09" + left +
           Short<std::string>("Top") + "\x03\xFF\x7F" + Short<std::string>("FileData") + "\x0A" +
           Le32<std::string>(7) + Le32<std::string>(3) + "abc" + std::string(2, '\0')},
  };
  for (const auto& c : cases) {
    platform::TForm form(nullptr);
    auto* source = new TFileSource(&form);
    source->SetName("Src");
    source->SetFileName(c.fileName);
    source->SetDisplayLabel("Label");
    source->SetStore(c.store);
    source->SetDesignInfo(c.designInfo);
    const std::vector<std::uint8_t> description = formstream::WriteFormDescription(form);
    const std::string bytes(description.begin(), description.end());
    // The record, then the end of the form's child list.
    const std::string expected = c.record + '\0';
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(bytes.substr(bytes.size() - expected.size()), expected) << c.fileName;
  }
}

}  // namespace
