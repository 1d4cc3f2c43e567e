// TForm1: the installation flow on the POSIX stand-in (answers fed through
// the terminal), and the installer's description as formtool builds and
// extracts it.
#include "app/installer_form.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/design.h"
#include "formstream/formstream.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/stream.h"
#include "tests/support/box_texts.h"
#include "tests/support/bytes.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/terminal_session.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using app::Form1;
using app::TForm1;
using namespace testsupport;

namespace {

// --- Helpers --------------------------------------------------------------------

constexpr char TempPrefix[] = "installer-form-test-";

// --- The installation flow ----------------------------------------------------------

// The boxes as the terminal shows them here: the texts in code page 936.
std::string Cp936(BoxText text) { return In(Shown::Cp936, text); }
const std::string Question =
    Box(Shown::Cp936, boxtext::QuestionCaption, Cp936(boxtext::StartQuestion), boxtext::YesNo);
const std::string Done =
    Box(Shown::Cp936, boxtext::InfoCaption, Cp936(boxtext::Completed), boxtext::Ok);
std::string Error(const std::string& text) {
  return Box(Shown::Cp936, boxtext::ErrorCaption, text, boxtext::Ok);
}
const std::string SourceMissing = Cp936(boxtext::SourceMissing);
const std::string OutOfMemory = Cp936(boxtext::OutOfMemory);
const std::string InstallFailed = Cp936(boxtext::InstallFailed);

const std::string Module = "the input-method module";
const std::string CodeTable = "the code table";

std::string CopyFailed(const std::string& source, const std::string& target) {
  return Cp936(boxtext::CopyFailed) + source + Cp936(boxtext::CopyArrow) + target;
}
std::string Because(const std::string& reason) { return Cp936(boxtext::Colon) + reason; }

// The two spellings of each text say the same, by the C library's converter
// rather than by anything of this project's.
TEST(BoxTexts, BothEncodingsSpellTheSameText) {
  const iconv_t cd = ::iconv_open("UTF-8", "CP936");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (const BoxText& text : boxtext::All) {
    std::string in(text.cp936);
    std::string out(2 * in.size(), '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size(), toLeft = out.size();
    EXPECT_NE(::iconv(cd, &from, &fromLeft, &to, &toLeft), static_cast<std::size_t>(-1))
        << text.utf8;
    out.resize(out.size() - toLeft);
    EXPECT_EQ(out, text.utf8);
  }
  ::iconv_close(cd);
}

// The run's private directory under a name that does not change from run to
// run.
constexpr const char* PrivateDirectory = "quorvex-XXXXXX";
std::string WithFixedPrivateDirectory(const std::string& printed) {
  static const std::regex name("quorvex-[A-Za-z0-9]{6}");
  return std::regex_replace(printed, name, PrivateDirectory);
}

enum class Mishap { None, ModuleGone, CodeTableGone, NoPlatformDirectory, CodeTableTargetTaken };

struct Outcome {
  std::string codeTableSource;  // FileSource2's file as FormCreate found it
  std::string printed;
  int exitCode;
  int terminations;
  int width, height;
};

class InstallerFlow : public ::testing::Test {
 protected:
  InstallerFlow()
      : tmpdir_("TMPDIR", temp_.path()),
        platformDir_("QUORVEX_PLATFORM_DIR", platform_ / "windows"),
        savedHooks_(platform::TForm::Hooks()),
        savedExitCode_(platform::ExitCode) {
    platform::TForm::Hooks().terminate = [this] { ++terminations_; };
  }
  ~InstallerFlow() override {
    platform::TForm::Hooks() = savedHooks_;
    platform::ExitCode = savedExitCode_;
  }

  // Builds Form1 as reading its description would, runs FormCreate with
  // `answer` typed in, and destroys the form again.
  // `prepare` arranges the platform directory once the files are unpacked.
  Outcome Run(const std::string& answer, Mishap mishap,
              const std::function<void(const fs::path& platform)>& prepare = {}) {
    Form1 = new TForm1(nullptr);
    AddFileSource("FileSource1", ".IME", Module);
    AddFileSource("FileSource2", ".MB", CodeTable);
    if (mishap == Mishap::ModuleGone) fs::remove(Form1->FileSource1->FileName());
    if (mishap == Mishap::CodeTableGone) fs::remove(Form1->FileSource2->FileName());
    if (mishap == Mishap::NoPlatformDirectory) WriteText(platform_ / "windows", "");
    // A directory where the code table goes: no file can replace it.
    if (mishap == Mishap::CodeTableTargetTaken)
      fs::create_directories(SystemDirectory("quorv07.mb"));
    if (prepare) prepare(platform_ / "windows");
    const std::string codeTableSource = Form1->FileSource2->FileName();
    platform::ExitCode = 0;
    terminations_ = 0;

    TerminalSession terminal(answer, "CP936");
    testsupport::FailingAllocation = failingAllocation_;
    Form1->FormCreate(Form1);
    failingAllocation_ = testsupport::FailingAllocation.exchange(-1);
    Outcome outcome{codeTableSource,    WithFixedPrivateDirectory(terminal.Printed()),
                    platform::ExitCode, terminations_,
                    Form1->Width(),     Form1->Height()};
    delete Form1;
    Form1 = nullptr;
    return outcome;
  }

  std::string TempDirectory(const std::string& name) const { return temp_ / name; }
  std::string SystemDirectory(const std::string& name) const {
    return platform_ / ("windows/system/" + name);
  }
  std::vector<std::string> SystemFiles() const { return Entries(platform_ / "windows/system"); }
  const std::string& TempPath() const { return temp_.path(); }
  const std::string& PlatformPath() const { return platform_.path(); }
  int Terminations() const { return terminations_; }

  // The next Run fails its allocation `n` + 1 inside FormCreate; afterwards
  // AllocationFailed() says whether there was one to fail.
  void FailAllocation(long n) { failingAllocation_ = n; }
  bool AllocationFailed() const { return failingAllocation_ == -1; }

 private:
  long failingAllocation_ = -1;

  void AddFileSource(const std::string& name, const std::string& extension,
                     const std::string& content) {
    auto* source = new filesrc::TFileSource(Form1);
    source->SetName(name);
    source->SetExtension(extension);
    source->SetStore(true);
    platform::TMemoryStream payload;
    const std::string stored =
        Le32<std::string>(static_cast<std::uint32_t>(content.size())) + content;
    payload.WriteBuffer(stored.data(), stored.size());
    payload.SetPosition(0);
    source->ReadFileData(payload);
  }

  TempDir temp_{TempPrefix}, platform_{TempPrefix};
  ScopedEnv tmpdir_, platformDir_;
  platform::TForm::ApplicationHooks savedHooks_;
  int savedExitCode_;
  int terminations_ = 0;
};

TEST_F(InstallerFlow, YesInstallsBothFilesAndReportsCompletion) {
  const Outcome outcome = Run("y\n", Mishap::None);
  EXPECT_EQ(outcome.printed, Question + Done);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(SystemFiles(), (std::vector<std::string>{"quorv07.ime", "quorv07.mb"}));
  EXPECT_EQ(ReadText(SystemDirectory("quorv07.ime")), Module);
  EXPECT_EQ(ReadText(SystemDirectory("quorv07.mb")), CodeTable);
  EXPECT_NE(ReadText(PlatformPath() + "/windows/registry.reg")
                .find("\"Ime File\"=\"quorv07.ime\"\n\"Layout Text\"=\"Quorvex\""),
            std::string::npos);
  // Neither the module's copy nor a temporary file is left.
  ExpectNothingLeft(TempPath());
}

TEST_F(InstallerFlow, EveryRoadEndsAtZeroSizeWithTheTerminationRequest) {
  const struct {
    const char* what;
    std::string answer;
    Mishap mishap;
    std::string printed;
    int exitCode;
    std::vector<std::string> systemFiles;
  } cases[] = {
      {"no", "n\n", Mishap::None, Question, 0, {}},
      {"end of input", "", Mishap::None, Question, 0, {}},
      {"module gone",
       "y\n",
       Mishap::ModuleGone,
       Question +
           Error(SourceMissing + TempDirectory(PrivateDirectory + std::string("/quorv07.ime"))),
       1,
       {}},
      {"code table gone",
       "y\n",
       Mishap::CodeTableGone,
       Question + Error(SourceMissing + SystemDirectory("quorv07.mb")),
       1,
       {}},
      {"no system directory",
       "y\n",
       Mishap::NoPlatformDirectory,
       Question + Error(InstallFailed + PlatformPath() + "/windows" + Because("Not a directory")),
       1,
       {}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.answer, c.mishap);
    EXPECT_EQ(outcome.printed, c.printed) << c.what;
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(outcome.terminations, 1) << c.what;
    EXPECT_EQ(outcome.width, 0) << c.what;
    EXPECT_EQ(outcome.height, 0) << c.what;
    EXPECT_EQ(SystemFiles(), c.systemFiles) << c.what;
    ExpectNothingLeft(TempPath(), c.what);
    fs::remove_all(PlatformPath() + "/windows");
  }
}

TEST_F(InstallerFlow, AFailedCopyNamesBothFiles) {
  const Outcome outcome = Run("y\n", Mishap::CodeTableTargetTaken);
  ASSERT_NE(outcome.codeTableSource, "");
  EXPECT_EQ(outcome.printed,
            Question + Error(CopyFailed(outcome.codeTableSource, SystemDirectory("quorv07.mb")) +
                             Because("Is a directory")));
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.terminations, 1);
  ExpectNothingLeft(TempPath());
}

// Everything under `dir`: each entry's relative path with its bytes, or
// "<directory>".
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    entries[fs::relative(entry.path(), dir).string()] =
        entry.is_directory() ? "<directory>" : ReadText(entry.path());
  return entries;
}

// Whichever step fails, the system directory and the registry are as they
// were before the run: no module installed or registered without its code
// table, no code table without its module, an older code table not replaced.
TEST_F(InstallerFlow, AFailedStepLeavesTheSystemDirectoryAndTheRegistryAsTheyWere) {
  const std::string registry = PlatformPath() + "/windows/registry.reg";
  const std::string otherModule =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\E0020804]\n"
      "\"Ime File\"=\"other.ime\"\n\"Layout Text\"=\"Other\"\n\n";
  const struct {
    const char* what;
    Mishap mishap;
    std::function<void(const fs::path&)> prepare;
    // The error box's text; the code table's temporary file is filled in.
    std::function<std::string(const std::string& codeTableSource)> error;
  } cases[] = {
      {"code table target a directory", Mishap::CodeTableTargetTaken,
       [&](const fs::path& platform) { WriteText(platform / "registry.reg", otherModule); },
       [&](const std::string& source) {
         return CopyFailed(source, SystemDirectory("quorv07.mb")) + Because("Is a directory");
       }},
      {"code table gone", Mishap::CodeTableGone,
       [&](const fs::path& platform) {
         fs::create_directories(platform / "system");
         WriteText(platform / "system/quorv07.mb", "the code table installed before");
       },
       [&](const std::string&) { return SourceMissing + SystemDirectory("quorv07.mb"); }},
      {"registration fails", Mishap::None,
       [&](const fs::path& platform) {
         fs::create_directories(platform / "system");
         WriteText(platform / "system/quorv07.mb", "the code table installed before");
         WriteText(platform / "registry.reg", "REGEDIT4\n");
       },
       [&](const std::string&) {
         return InstallFailed + registry + Because("not a registry file");
       }},
      {"module cannot be copied", Mishap::None,
       [&](const fs::path& platform) {
         fs::create_directories(platform / "system/quorv07.ime");
         WriteText(platform / "system/quorv07.mb", "the code table installed before");
         WriteText(platform / "registry.reg", otherModule);
       },
       [&](const std::string&) {
         return InstallFailed + SystemDirectory("quorv07.ime") + Because("Is a directory");
       }},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> before;
    const Outcome outcome = Run("y\n", c.mishap, [&](const fs::path& platform) {
      fs::create_directories(platform);
      c.prepare(platform);
      before = Snapshot(platform);
    });
    EXPECT_EQ(outcome.printed, Question + Error(c.error(outcome.codeTableSource))) << c.what;
    EXPECT_EQ(outcome.exitCode, 1) << c.what;
    EXPECT_EQ(Snapshot(PlatformPath() + "/windows"), before) << c.what;
    ExpectNothingLeft(TempPath(), c.what);
    fs::remove_all(PlatformPath() + "/windows");
  }
}

// The entries of a Snapshot, one a line, for a failure's message.
std::string Listed(const std::map<std::string, std::string>& entries) {
  std::string text;
  for (const auto& [name, bytes] : entries) text += name + ": " + bytes + "\n";
  return text;
}

// Running out of memory at any point of the flow (each allocation in turn
// fails once) is a failure like any other: an error box that says so in
// words, exit code 1, the form at zero size and its termination requested,
// and no temporary, staged or half-installed file anywhere. The system
// directory and the registry are as before, or, when only the completion
// box itself failed, as after a whole installation.
TEST_F(InstallerFlow, RunningOutOfMemoryAnywhereIsAFailureThatLeavesNothing) {
  const std::string otherModule =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\E0020804]\n"
      "\"Ime File\"=\"quorv07.ime\"\n\"Layout Text\"=\"Quorvex\"\n\n";
  const auto prepare = [&](const fs::path& platform) {
    fs::create_directories(platform / "system");
    WriteText(platform / "system/quorv07.ime", "the module installed before");
    WriteText(platform / "system/quorv07.mb", "the code table installed before");
    WriteText(platform / "registry.reg", otherModule);
  };
  const std::map<std::string, std::string> installed = {{"registry.reg", otherModule},
                                                        {"system", "<directory>"},
                                                        {"system/quorv07.ime", Module},
                                                        {"system/quorv07.mb", CodeTable}};
  int failures = 0;
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n + 1));
    std::map<std::string, std::string> before;
    FailAllocation(n);
    const Outcome outcome = Run("y\n", Mishap::None, [&](const fs::path& platform) {
      prepare(platform);
      before = Snapshot(platform);
    });
    const std::map<std::string, std::string> after = Snapshot(PlatformPath() + "/windows");
    ExpectNothingLeft(TempPath());
    fs::remove_all(PlatformPath() + "/windows");
    EXPECT_EQ(outcome.terminations, 1);
    EXPECT_EQ(outcome.width, 0);
    if (!AllocationFailed()) {
      EXPECT_EQ(outcome.printed, Question + Done);
      EXPECT_EQ(after, installed);
      break;
    }
    ++failures;
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.printed.ends_with(OutOfMemory + "\n" + Cp936(boxtext::Ok) + "\n"))
        << outcome.printed;
    EXPECT_NE(outcome.printed.find("== " + Cp936(boxtext::ErrorCaption) + " ==\n"),
              std::string::npos);
    EXPECT_TRUE(after == before || after == installed) << outcome.printed << Listed(after);
    if (HasFailure()) break;
  }
  EXPECT_GT(failures, 10);
}

// The code table's place is taken by a directory after it was staged, while
// the Input Method Manager reads its registry (a FIFO holds it there): the
// code table cannot be put in place after all, and the module's
// installation is taken back, its registration with it.
TEST_F(InstallerFlow, ACodeTableThatCannotTakeItsPlaceAfterAllTakesTheModuleBack) {
  const std::string registry = "Windows Registry Editor Version 5.00\n\n";
  std::thread meanwhile;
  const Outcome outcome = Run("y\n", Mishap::None, [&](const fs::path& platform) {
    fs::create_directories(platform / "system");
    ASSERT_EQ(::mkfifo((platform / "registry.reg").c_str(), 0600), 0);
    meanwhile = std::thread([platform, registry] {
      // Opened once the installation opens it to read.
      const int fifo = ::open((platform / "registry.reg").c_str(), O_WRONLY | O_CLOEXEC);
      fs::create_directory(platform / "system/quorv07.mb");
      if (fifo >= 0) {
        (void)!::write(fifo, registry.data(), registry.size());
        ::close(fifo);
      }
    });
  });
  // Should the installation never have read it, the writer is let go.
  const int reader =
      ::open((PlatformPath() + "/windows/registry.reg").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  meanwhile.join();
  if (reader >= 0) ::close(reader);
  EXPECT_EQ(outcome.printed,
            Question + Error(CopyFailed(outcome.codeTableSource, SystemDirectory("quorv07.mb")) +
                             Because("Is a directory")));
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(SystemFiles(), std::vector<std::string>{"quorv07.mb"});
  EXPECT_TRUE(fs::is_directory(SystemDirectory("quorv07.mb")));
  EXPECT_EQ(ReadText(PlatformPath() + "/windows/registry.reg"), registry);
  ExpectNothingLeft(TempPath());
}

TEST_F(InstallerFlow, Button1ClosesTheMainFormAndSoEndsTheApplication) {
  platform::TForm::Hooks().isMainForm = [](const platform::TForm&) { return true; };
  TForm1 form(nullptr);
  form.Button1Click(&form);
  EXPECT_EQ(Terminations(), 1);
}

// --- The description formtool builds ----------------------------------------------

struct Command {
  int status;
  std::string printed;  // standard output and standard error
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

Command RunTool(const std::string& environment, const std::string& arguments) {
  const std::string command = environment + " " + arguments + " 2>&1 </dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string printed;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) printed.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

class Description : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir(TempPrefix);
    ASSERT_EQ(
        RunTool("", Quoted(SAMPLEGEN) + " " + Quoted(Path("m.ime")) + " " + Quoted(Path("t.mb")))
            .status,
        0);
    for (const char* output : {"d.bin", "s.bin"}) {
      const std::string stored = std::string(output) == "s.bin" ? " --stored" : "";
      const Command build =
          RunTool("", Quoted(FORMTOOL) + " build --ime " + Quoted(Path("m.ime")) + " --mb " +
                          Quoted(Path("t.mb")) + stored + " -o " + Quoted(Path(output)));
      ASSERT_EQ(build.status, 0) << build.printed;
    }
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }

  static std::string Path(const std::string& name) { return *work_ / name; }

  // formtool with its own temporary and platform directories.
  Command Formtool(const std::string& arguments) {
    return RunTool("TMPDIR=" + Quoted(tmp_.path()) + " QUORVEX_PLATFORM_DIR=" +
                       Quoted(tmp_ / "platform") + " " + Quoted(FORMTOOL),
                   arguments);
  }

  TempDir tmp_{TempPrefix}, out_{TempPrefix};

 private:
  static TempDir* work_;
};

TempDir* Description::work_ = nullptr;

TEST_F(Description, HasTheInstallersLayout) {
  const std::string bytes = ReadText(Path("d.bin"));
  const std::string button =
      "\x07TButton\x07"
      "Button1";
  const std::string fileSource =
      "\x0BTFileSource\x0B"
      "FileSource";
  // Form1's property list ends at 308, Button1's record is 309..514.
  EXPECT_EQ(bytes.substr(0, 22),
            "TPF0\x06TForm1\x05"
            "Form1\x04Left");
  EXPECT_EQ(bytes.substr(306, 3 + button.size()), std::string("\x02\x0D\0", 3) + button);
  EXPECT_EQ(bytes.substr(513, 2 + fileSource.size() + 1), std::string(2, '\0') + fileSource + "1");
  // FileSource1's payload starts at 599 and its record ends right after it.
  const std::uint32_t first = Le32At(bytes, 595);
  EXPECT_EQ(bytes.substr(585, 10),
            "\x08"
            "FileData\x0A");
  EXPECT_EQ(bytes.substr(599, 6), "KWZR10");
  const std::size_t second = 599 + first + 2;
  EXPECT_EQ(bytes.substr(second - 2, 2 + fileSource.size() + 1),
            std::string(2, '\0') + fileSource + "2");
  // FileSource2's payload stands 83 bytes into its record (".MB" is one
  // byte shorter than ".IME") and ends three bytes before the end.
  const std::uint32_t secondLength = Le32At(bytes, second + 79);
  EXPECT_EQ(bytes.substr(second + 83, 6), "KWZR10");
  EXPECT_EQ(second + 83 + secondLength + 3, bytes.size());
  EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string(3, '\0'));
}

TEST_F(Description, ReadsIntoTheFormAndWritesBackTheSameBytes) {
  ScopedEnv tmpdir("TMPDIR", tmp_.path());
  for (const char* name : {"d.bin", "s.bin"}) {
    const std::string bytes = ReadText(Path(name));
    {
      TForm1 form(nullptr);
      formstream::ReadFormDescription(
          form, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      ASSERT_NE(form.FileSource1, nullptr);
      ASSERT_NE(form.FileSource2, nullptr);
      ASSERT_NE(form.Button1, nullptr);
      EXPECT_EQ(form.Name(), "Form1");
      EXPECT_EQ(form.FileSource1->Extension(), ".IME");
      EXPECT_EQ(form.FileSource2->Extension(), ".MB");
      EXPECT_EQ(ReadText(form.FileSource1->FileName()), ReadText(Path("m.ime"))) << name;
      EXPECT_EQ(ReadText(form.FileSource2->FileName()), ReadText(Path("t.mb"))) << name;
      const std::vector<std::uint8_t> written = formstream::WriteFormDescription(form);
      EXPECT_TRUE(std::string(written.begin(), written.end()) == bytes) << name;
    }
    ExpectNothingLeft(tmp_.path(), name);
  }
}

TEST_F(Description, ExtractGivesBackBothFilesAndInstallsNothing) {
  for (const char* name : {"d.bin", "s.bin"}) {
    // --force: the second description's files replace the first one's.
    const Command extract =
        Formtool("extract --force " + Quoted(Path(name)) + " " + Quoted(out_.path()));
    EXPECT_EQ(extract.status, 0) << extract.printed;
    // Nothing printed: in particular no question, since OnCreate never runs.
    EXPECT_EQ(extract.printed, "");
    EXPECT_TRUE(ReadText(out_ / "FileSource1.IME") == ReadText(Path("m.ime"))) << name;
    EXPECT_TRUE(ReadText(out_ / "FileSource2.MB") == ReadText(Path("t.mb"))) << name;
    ExpectNothingLeft(tmp_.path(), name);
  }
}

TEST_F(Description, FailuresReportTheMessageAndLeaveNothingBehind) {
  std::string wrongType = ReadText(Path("d.bin"));
  wrongType[599] = 'X';
  WriteText(tmp_ / "wrong-type.bin", wrongType);
  const std::string whole = ReadText(Path("d.bin"));
  WriteText(tmp_ / "cut.bin", whole.substr(0, whole.size() - 100));
  // A failure exits 1, a usage error 2.
  const struct {
    std::string arguments;
    std::string printed;
    int status;
  } cases[] = {
      {"extract " + Quoted(tmp_ / "wrong-type.bin") + " " + Quoted(out_.path()),
       "formtool extract: " + tmp_ / "wrong-type.bin" +
           ": Error reading FileSource1.FileData: Wrong file type\n",
       1},
      {"extract " + Quoted(tmp_ / "cut.bin") + " " + Quoted(out_.path()),
       "formtool extract: " + tmp_ / "cut.bin" +
           ": Error reading FileSource2.FileData: Stream read error\n",
       1},
      {"build --ime " + Quoted(tmp_ / "none.ime") + " --mb " + Quoted(Path("t.mb")) + " -o " +
           Quoted(out_ / "x.bin"),
       "formtool build: --ime: " + tmp_ / "none.ime" + ": No such file or directory\n", 1},
      {"build --ime " + Quoted(Path("m.ime")) + " -o " + Quoted(out_ / "x.bin"),
       "formtool build: missing --mb FILE\n"
       "usage: formtool build --ime FILE --mb FILE [--stored] [--threads N] [--force] -o OUT\n",
       2},
  };
  for (const auto& c : cases) {
    const Command run = Formtool(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.printed, c.printed);
    ExpectNothingLeft(out_.path(), c.arguments);
    // The temporary directory holds only what the test put there.
    EXPECT_EQ(Entries(tmp_.path()), (std::vector<std::string>{"cut.bin", "wrong-type.bin"}))
        << c.arguments;
  }
}

// formtool builds the form as app/design.h designs it, nothing of its own: a
// caption changed there is the caption of every description built.
TEST_F(Description, IsTheFormAsDesignedInTheApplication) {
  for (const bool stored : {false, true}) {
    TForm1 form(nullptr);
    app::DesignForm1(form, Path("m.ime"), Path("t.mb"), stored);
    const std::vector<std::uint8_t> written = formstream::WriteFormDescription(form);
    EXPECT_TRUE(std::string(written.begin(), written.end()) ==
                ReadText(Path(stored ? "s.bin" : "d.bin")))
        << "stored " << stored;
  }
}

// The build embeds descriptions under the name that form1-resource prints,
// the one that the installer's form looks its description up by; formtool
// stamps and finds descriptions under it, and released installers carry it.
TEST(FormResource, IsTheFormsClassNameInUpperCase) {
  const Command named = RunTool("", Quoted(FORM1_RESOURCE));
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.printed, "TFORM1\n");
  EXPECT_EQ(formstream::DescriptionResourceName(TForm1::StaticClass().Name()), "TFORM1");
}

}  // namespace
