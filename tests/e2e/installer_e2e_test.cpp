// The installer end to end: each test runs an installer executable as a
// process in a sandbox of its own (TMPDIR and QUORVEX_PLATFORM_DIR), answers
// its boxes on standard input, and checks the exit status, everything printed
// and the files left behind. The installers carry the sample module and code
// table that samplegen wrote (see tests/CMakeLists.txt).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/box_texts.h"
#include "tests/support/directory_entries.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::ExpectNothingLeft;

// Far more than any run takes; a run that needs it has hung.
constexpr auto RunTimeLimit = std::chrono::seconds(60);

struct Outcome {
  int status = -1;  // the exit code, or -1 when the process did not exit
  int signal = 0;   // the signal that ended it, or 0
  std::string out, err;
};

// The signals that end a run from outside.
constexpr int Interruptions[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,
                                 SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

// An installer process with pipes on its standard input, output and error.
class Process {
 public:
  // `launcher` runs first and starts the program (e.g. with lower rights).
  Process(const std::string& program, const std::vector<std::string>& environment,
          const std::vector<std::string>& launcher = {})
      : deadline_(Clock::now() + RunTimeLimit) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The installer starts with the default action for each interruption
    // and for SIGXFSZ, whatever this test process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : Interruptions) sigaddset(&defaults, signal);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment)
      envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
    if (spawned != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + program);
    }
    ::signal(SIGPIPE, SIG_IGN);  // an installer that has already ended
  }

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_, error_})
      if (fd >= 0) ::close(fd);
  }

  // Reads until standard output holds `text`; false at end of output or time.
  bool WaitForOutput(std::string_view text) {
    while (outcome_.out.find(text) == std::string::npos)
      if (!ReadSome()) return false;
    return true;
  }

  void Write(std::string_view text) {
    if (input_ >= 0) (void)!::write(input_, text.data(), text.size());
  }

  void Signal(int signal) { ::kill(pid_, signal); }

  // The reading end of standard output goes: the installer's next print
  // meets a closed pipe.
  void CloseOutput() {
    if (output_ >= 0) ::close(std::exchange(output_, -1));
  }

  // Ends the input, reads everything and waits for the process to end; one
  // still running at the deadline is killed.
  Outcome Finish() {
    if (input_ >= 0) ::close(std::exchange(input_, -1));
    while (ReadSome()) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline_) ::kill(pid_, SIGKILL);
      ::usleep(1000);
    }
    pid_ = -1;
    outcome_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome_;
  }

 private:
  // One read from whichever pipe has data; false once both have ended or
  // the deadline has passed.
  bool ReadSome() {
    for (;;) {
      std::vector<pollfd> open;
      for (int fd : {output_, error_})
        if (fd >= 0) open.push_back({fd, POLLIN, 0});
      if (open.empty()) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return false;
      if (::poll(open.data(), open.size(), static_cast<int>(left.count())) <= 0) continue;
      for (const pollfd& ready : open) {
        if (ready.revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(ready.fd, buffer, sizeof buffer);
        const bool isOutput = ready.fd == output_;
        if (got <= 0)
          ::close(std::exchange(isOutput ? output_ : error_, -1));
        else
          (isOutput ? outcome_.out : outcome_.err).append(buffer, static_cast<std::size_t>(got));
        return true;
      }
    }
  }

  Clock::time_point deadline_;
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1, error_ = -1;
  Outcome outcome_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files under `dir`, relative and sorted; none when it does not exist.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

// What the installer prints, in UTF-8 (the terminal stand-in's choice for
// the C locale).
std::string Utf8(testsupport::BoxText text) {
  return testsupport::In(testsupport::Shown::Utf8, text);
}
namespace boxtext = testsupport::boxtext;
const std::string Question = testsupport::Box(testsupport::Shown::Utf8, boxtext::QuestionCaption,
                                              Utf8(boxtext::StartQuestion), boxtext::YesNo);
const std::string Completion = testsupport::Box(testsupport::Shown::Utf8, boxtext::InfoCaption,
                                                Utf8(boxtext::Completed), boxtext::Ok);
const std::string OkButton = Utf8(boxtext::Ok) + "\n";
const std::string ErrorHeading = "== " + Utf8(boxtext::ErrorCaption) + " ==\n";
const std::string MissingFileError = ErrorHeading + Utf8(boxtext::SourceMissing);
const std::string InstallFailed = Utf8(boxtext::InstallFailed);
const std::string CopyFailed = Utf8(boxtext::CopyFailed);
const std::string CopyArrow = Utf8(boxtext::CopyArrow);
std::string Because(const std::string& reason) { return Utf8(boxtext::Colon) + reason; }

// Every entry under `dir`, directories included, relative and sorted.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    entries.push_back(fs::relative(entry.path(), dir).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// What a file holds: its bytes when they are few enough to be shown, else
// its size and an FNV-1a digest of them.
std::string Summary(const std::string& bytes) {
  constexpr std::size_t Shown = 256;
  if (bytes.size() <= Shown) return bytes;
  std::uint64_t digest = 0xCBF29CE484222325u;
  for (const char c : bytes) digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  return std::to_string(bytes.size()) + " bytes, FNV-1a " + std::to_string(digest);
}

// The files under `dir`, each with what it holds ("<unreadable>" when it
// cannot be read). Directories do not count: the stand-in makes the system
// directory whenever it is asked for it.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : Files(dir))
    files[name] = std::ifstream(dir / name) ? Summary(ReadFile(dir / name)) : "<unreadable>";
  return files;
}

// The run's private directory under a name that does not change from run to
// run.
const std::regex PrivateDirectoryName("quorvex-[A-Za-z0-9]{6}");
std::string WithFixedPrivateDirectory(const std::string& text) {
  return std::regex_replace(text, PrivateDirectoryName, "quorvex-XXXXXX");
}

// A FIFO standing where the installer will read: its read waits until
// someone writes, which holds the installer at that point of its run.
class Stall {
 public:
  explicit Stall(const fs::path& fifo) : fifo_(fifo) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  ~Stall() {
    if (writer_ >= 0) ::close(writer_);
  }
  Stall(const Stall&) = delete;
  Stall& operator=(const Stall&) = delete;

  // True once the installer has the FIFO open; its read waits from then on,
  // since this end stays open and writes nothing. Opening for writing
  // without waiting succeeds only when a reader is there.
  bool WaitForReader() {
    for (const auto deadline = Clock::now() + RunTimeLimit; Clock::now() < deadline;
         ::usleep(1000)) {
      writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer_ >= 0) return true;
    }
    return false;
  }

  // Lets the installer's read go on: it reads `text`, then the end.
  void Release(std::string_view text) {
    if (writer_ < 0) return;
    (void)!::write(writer_, text.data(), text.size());
    ::close(std::exchange(writer_, -1));
  }

 private:
  fs::path fifo_;
  int writer_ = -1;
};

const std::string EmptyRegistry = "Windows Registry Editor Version 5.00\n\n";
const std::string RegistryAfterInstall =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\E0020804]\n"
    "\"Ime File\"=\"quorv07.ime\"\n"
    "\"Layout Text\"=\"Quorvex\"\n\n";

class InstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    // SIGQUIT and SIGXCPU would leave a core dump of each installer they end.
    const rlimit noCore{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    std::string pattern = (fs::temp_directory_path() / "quorvex-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    sandbox_ = pattern;
    temp_ = sandbox_ / "tmp";
    platform_ = sandbox_ / "platform";
    fs::create_directories(temp_);
  }
  void TearDown() override { fs::remove_all(sandbox_); }

  Process Start(const std::string& program, const std::vector<std::string>& launcher = {}) {
    return Process(program,
                   {"TMPDIR=" + temp_.string(), "QUORVEX_PLATFORM_DIR=" + platform_.string(),
                    "HOME=" + sandbox_.string(), "LC_ALL=C"},
                   launcher);
  }
  Outcome Run(const std::string& program, std::string_view answers) {
    Process process = Start(program);
    process.Write(answers);
    return process.Finish();
  }

  // Answers Yes as the user `launcher` runs as, and expects the code
  // table's copy to be refused for `reason`, with nothing left in TMPDIR.
  void ExpectCodeTableRefused(const std::vector<std::string>& launcher, const std::string& reason) {
    Process process = Start(QUORVEX_INSTALLER, launcher);
    ASSERT_TRUE(process.WaitForOutput(Question));
    const std::vector<std::string> made = Files(temp_);
    ASSERT_EQ(made.size(), 2u);
    ASSERT_TRUE(made[1].ends_with(".MB")) << made[1];
    process.Write("y\n\n");
    const Outcome outcome = process.Finish();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, Question + ErrorHeading + CopyFailed + (temp_ / made[1]).string() +
                               CopyArrow + (platform_ / "system/quorv07.mb").string() +
                               Because(reason) + "\n" + OkButton);
    ExpectNothingLeft(temp_);
  }

  // A run that answered Yes: both files in the system directory equal to the
  // samples, the registration recorded, nothing else anywhere.
  void ExpectInstalled() {
    EXPECT_EQ(Files(platform_), (std::vector<std::string>{"registry.reg", "system/quorv07.ime",
                                                          "system/quorv07.mb"}));
    EXPECT_TRUE(ReadFile(platform_ / "system/quorv07.mb") == ReadFile(QUORVEX_SAMPLE_CODE_TABLE))
        << "the code table differs from the sample";
    EXPECT_TRUE(ReadFile(platform_ / "system/quorv07.ime") == ReadFile(QUORVEX_SAMPLE_MODULE))
        << "the module differs from the sample";
    EXPECT_EQ(ReadFile(platform_ / "registry.reg"), RegistryAfterInstall);
    ExpectNothingLeft(temp_);
  }
  // ... after the question and the completion, with nothing on standard
  // error and exit status 0.
  void ExpectCompleted(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Question + Completion);
    EXPECT_EQ(outcome.err, "");
    ExpectInstalled();
  }
  // A run that installed nothing and left nothing behind.
  void ExpectNothingInstalled(const std::string& what = "") {
    EXPECT_EQ(Files(platform_), std::vector<std::string>{}) << what;
    ExpectNothingLeft(temp_, what);
  }

  fs::path sandbox_, temp_, platform_;
};

TEST(Samples, HaveTheSizesOfTheRealFiles) {
  EXPECT_EQ(fs::file_size(QUORVEX_SAMPLE_MODULE), 145920u);
  EXPECT_EQ(fs::file_size(QUORVEX_SAMPLE_CODE_TABLE), 374807u);
}

TEST_F(InstallerTest, YesInstallsBothFilesAndLeavesNoTemporaryFile) {
  ExpectCompleted(Run(QUORVEX_INSTALLER, "y\n\n"));
}

// No, typed or as end of input: nothing installed, nothing left, exit 0.
TEST_F(InstallerTest, NoInstallsNothing) {
  for (const std::string_view answers : {"n\n", "\xE5\x90\xA6\n" /* fou */, ""}) {
    const Outcome outcome = Run(QUORVEX_INSTALLER, answers);
    EXPECT_EQ(outcome.status, 0) << answers;
    EXPECT_EQ(outcome.out, Question) << answers;
    EXPECT_EQ(outcome.err, "");
    ExpectNothingInstalled(std::string(answers));
  }
}

// The module's temporary file disappears while the question waits: the copy
// cannot be made, which the installer says instead of reporting completion.
TEST_F(InstallerTest, AModuleRemovedWhileTheQuestionWaitsIsReportedAndGivesExitCode1) {
  Process process = Start(QUORVEX_INSTALLER);
  ASSERT_TRUE(process.WaitForOutput(Question));

  const std::vector<std::string> made = Files(temp_);
  ASSERT_EQ(made.size(), 2u);
  const std::regex temporaryName(R"(~fs[0-9]+\.(IME|MB))");
  for (const std::string& name : made) EXPECT_TRUE(std::regex_match(name, temporaryName)) << name;
  const auto module = std::find_if(made.begin(), made.end(),
                                   [](const std::string& name) { return name.ends_with(".IME"); });
  ASSERT_NE(module, made.end());
  fs::remove(temp_ / *module);

  process.Write("y\n\n");
  const Outcome outcome = process.Finish();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(WithFixedPrivateDirectory(outcome.out),
            Question + MissingFileError + (temp_ / "quorvex-XXXXXX/quorv07.ime").string() + "\n" +
                OkButton);
  EXPECT_EQ(outcome.err, "");
  ExpectNothingInstalled();
}

// Installers that end before the question. A damaged module stops the
// reading with its message. Without memory for the HashTable, start-up
// fails before any form exists: the run time's report and 217, the codec's
// own message nowhere.
TEST_F(InstallerTest, AnInstallerThatCannotStartSaysWhyAndInstallsNothing) {
  const struct {
    const char* what;
    const char* installer;
    std::string_view answers;
    int status;
    std::string out, err;
  } cases[] = {
      {"damaged module", QUORVEX_DAMAGED_INSTALLER, "\n", 1,
       "== quorvex-setup-damaged ==\n"
       "Error reading FileSource1.FileData: Wrong file type\n" +
           OkButton,
       ""},
      {"no memory for the HashTable", QUORVEX_NOMEM_INSTALLER, "y\n\n", 217, "",
       "Runtime error 217\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.installer, c.answers);
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.out, c.out) << c.what;
    EXPECT_EQ(outcome.err, c.err) << c.what;
    ExpectNothingInstalled(c.what);
  }
}

TEST_F(InstallerTest, AVeryLongTemporaryDirectoryWorks) {
  temp_ /= std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c');
  fs::create_directories(temp_);
  ASSERT_GT(temp_.string().size(), 360u);
  ExpectCompleted(Run(QUORVEX_INSTALLER, "y\n\n"));
}

// Each interruption while the question waits: SIGPIPE as a closed standard
// output meets the question asked again, the others sent. The run ends by
// that signal, and neither temporary file is left.
TEST_F(InstallerTest, AnInterruptionAtTheQuestionLeavesNothing) {
  for (const int signal : Interruptions) {
    Process process = Start(QUORVEX_INSTALLER);
    ASSERT_TRUE(process.WaitForOutput(Question)) << strsignal(signal);
    ASSERT_EQ(Files(temp_).size(), 2u) << strsignal(signal);
    if (signal == SIGPIPE) {
      process.CloseOutput();
      process.Write("?\n");
    } else {
      process.Signal(signal);
    }
    const Outcome outcome = process.Finish();
    EXPECT_EQ(outcome.signal, signal) << strsignal(signal) << ", exit " << outcome.status;
    ExpectNothingInstalled(strsignal(signal));
  }
}

// Held in the Input Method Manager's read of its registry, with the module's
// copy made: the copy stands in a directory of the run's own that only its
// owner may enter, and an interruption there removes it with the directory
// and both temporary files.
TEST_F(InstallerTest, AnInterruptionDuringTheInstallationLeavesNothing) {
  for (const int signal : Interruptions) {
    fs::create_directories(platform_);
    Stall registry(platform_ / "registry.reg");
    Process process = Start(QUORVEX_INSTALLER);
    ASSERT_TRUE(process.WaitForOutput(Question)) << strsignal(signal);
    process.Write("y\n\n");
    ASSERT_TRUE(registry.WaitForReader()) << strsignal(signal);

    std::vector<std::string> made = Entries(temp_);
    ASSERT_EQ(made.size(), 4u) << strsignal(signal);
    EXPECT_TRUE(std::regex_match(made[0], PrivateDirectoryName)) << made[0];
    EXPECT_EQ(made[1], made[0] + "/quorv07.ime");
    struct stat info {};
    ASSERT_EQ(::stat((temp_ / made[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // The code table stands beside its place by then, and goes too.
    const std::vector<std::string> staged = Files(platform_ / "system");
    ASSERT_EQ(staged.size(), 1u) << strsignal(signal);
    EXPECT_TRUE(staged[0].starts_with(".quorvex-new-")) << staged[0];

    process.Signal(signal);
    const Outcome outcome = process.Finish();
    EXPECT_EQ(outcome.signal, signal) << strsignal(signal) << ", exit " << outcome.status;
    ExpectNothingLeft(temp_, strsignal(signal));
    EXPECT_EQ(Files(platform_), std::vector<std::string>{"registry.reg"}) << strsignal(signal);
    fs::remove_all(platform_);
  }
}

// Whatever stands under the installed name in the shared temporary
// directory (here a directory, which nothing can replace) is not the run's:
// it is left alone and does not stand in the way.
TEST_F(InstallerTest, AQuorv07ImePlantedInTheTemporaryDirectoryDoesNotBlock) {
  fs::create_directories(temp_ / "quorv07.ime");
  std::ofstream(temp_ / "quorv07.ime/planted") << "not the module";
  const Outcome outcome = Run(QUORVEX_INSTALLER, "y\n\n");
  EXPECT_EQ(ReadFile(temp_ / "quorv07.ime/planted"), "not the module");
  fs::remove_all(temp_ / "quorv07.ime");
  ExpectCompleted(outcome);
}

// With its descriptors used up at any step, a run answered Yes either
// completes or fails with exit code 1 and the reason, and leaves nothing: no
// temporary file, no private directory, nothing half installed. Each limit
// stops it at another step, from the temporary files to the registry.
TEST_F(InstallerTest, RunOutOfDescriptorsAtAnyStepLeavesNothing) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The sanitizers test whether memory can be read through a pipe of their
  // own: out of descriptors, they report faults that are none.
  GTEST_SKIP() << "the sanitizers' own checks need descriptors";
#endif
#endif
  bool failed = false, completed = false;
  for (int limit = 4; limit <= 24 && !completed; ++limit) {
    const std::string what = "with at most " + std::to_string(limit) + " descriptors";
    Process process =
        Start(QUORVEX_INSTALLER, {"/usr/bin/prlimit", "--nofile=" + std::to_string(limit)});
    process.Write("y\n\n");
    const Outcome outcome = process.Finish();
    // Too few for the loader to start the program: nothing of it ran.
    if (outcome.err.find("error while loading shared libraries") != std::string::npos) continue;
    if (outcome.status == 0) {
      completed = true;
      ExpectInstalled();
      continue;
    }
    failed = true;
    EXPECT_EQ(outcome.status, 1) << what << ": " << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("Too many open files"), std::string::npos) << what << outcome.out;
    ExpectNothingInstalled(what);
  }
  EXPECT_TRUE(failed && completed) << "no limit stopped the run, or none let it complete";
}

// A failure to install the module names what failed and the system's
// reason. Permissions bind root only as someone else: run as root, the
// installer runs as nobody in a sandbox that nobody owns.
TEST_F(InstallerTest, AFailedInstallationNamesTheCause) {
  const bool root = ::geteuid() == 0;
  const std::vector<std::string> asUser =
      root ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups", "--"}
           : std::vector<std::string>{};
  const std::string registry = (platform_ / "registry.reg").string();
  const struct {
    const char* what;
    void (*prepare)(const fs::path& platform);
    std::string failed, reason;
  } cases[] = {
      {"registry file unreadable",
       [](const fs::path& platform) {
         std::ofstream(platform / "registry.reg") << "Windows Registry Editor Version 5.00\n\n";
         fs::permissions(platform / "registry.reg", fs::perms::none);
       },
       registry, "Permission denied"},
      {"platform directory read-only",
       [](const fs::path& platform) {
         fs::create_directories(platform / "system");
         fs::permissions(platform, fs::perms::owner_read | fs::perms::owner_exec);
       },
       registry, "Permission denied"},
      {"system directory a file",
       [](const fs::path& platform) { std::ofstream(platform / "system") << "a file"; },
       (platform_ / "system").string(), "Not a directory"},
  };
  for (const auto& c : cases) {
    fs::create_directories(platform_);
    c.prepare(platform_);
    if (root) {
      for (const fs::path& path : {sandbox_, temp_, platform_})
        ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
      for (const auto& entry : fs::recursive_directory_iterator(platform_))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    const std::map<std::string, std::string> before = Snapshot(platform_);
    Process process = Start(QUORVEX_INSTALLER, asUser);
    process.Write("y\n\n");
    const Outcome outcome = process.Finish();
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(outcome.out, Question + ErrorHeading + InstallFailed + c.failed + Because(c.reason) +
                               "\n" + OkButton)
        << c.what;
    EXPECT_EQ(outcome.err, "") << c.what;
    // Neither the module nor the code table without the other.
    EXPECT_EQ(Snapshot(platform_), before) << c.what;
    ExpectNothingLeft(temp_, c.what);
    fs::permissions(platform_, fs::perms::owner_all);
    fs::remove_all(platform_);
  }
}

// Runs the installer as nobody when the test runs as root (permissions bind
// root only as someone else), in a sandbox that nobody owns, the platform
// directory's contents included.
class AsAnotherUser {
 public:
  explicit AsAnotherUser(const std::vector<fs::path>& owned) {
    if (::geteuid() != 0) return;
    launcher_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    for (const fs::path& path : owned) {
      ok_ = ok_ && ::lchown(path.c_str(), 65534, 65534) == 0;
      if (fs::is_directory(path) && path.filename() == "platform")
        for (const auto& entry : fs::recursive_directory_iterator(path))
          ok_ = ok_ && ::lchown(entry.path().c_str(), 65534, 65534) == 0;
    }
  }
  bool Ok() const { return ok_; }
  const std::vector<std::string>& Launcher() const { return launcher_; }

 private:
  std::vector<std::string> launcher_;
  bool ok_ = true;
};

// The first step that changes the system, the code table written beside its
// place, fails: nothing is installed or registered, and the error names the
// code table. (The module would have been refused the same way.)
TEST_F(InstallerTest, AnUnwritableSystemDirectoryInstallsNothing) {
  fs::create_directories(platform_ / "system");
  std::ofstream(platform_ / "registry.reg") << "Windows Registry Editor Version 5.00\n\n";
  const AsAnotherUser nobody({sandbox_, temp_, platform_});
  ASSERT_TRUE(nobody.Ok());
  fs::permissions(platform_ / "system", fs::perms::owner_read | fs::perms::owner_exec);
  const std::map<std::string, std::string> before = Snapshot(platform_);

  ExpectCodeTableRefused(nobody.Launcher(), "Permission denied");
  EXPECT_EQ(Snapshot(platform_), before);
  fs::permissions(platform_ / "system", fs::perms::owner_all);
}

// The module's copy cannot replace the one installed before (another user's
// file in a directory with the sticky bit) after its registration has been
// written: the registration is taken back, byte for byte, and nothing else
// has changed either.
TEST_F(InstallerTest, AModuleThatCannotTakeItsPlaceTakesItsRegistrationBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  fs::create_directories(platform_ / "system");
  const std::string registry =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Keyboard Layout\\Preload]\r\n\"1\"=\"00000804\"\r\n";
  std::ofstream(platform_ / "registry.reg") << registry;
  std::ofstream(platform_ / "system/quorv07.mb") << "the code table installed before";
  const AsAnotherUser nobody({sandbox_, temp_, platform_});
  ASSERT_TRUE(nobody.Ok());
  // root's module, in root's directory that anyone may write to but where
  // only a file's owner may replace it.
  std::ofstream(platform_ / "system/quorv07.ime") << "the module installed before";
  ASSERT_EQ(::lchown((platform_ / "system").c_str(), 0, 0), 0);
  fs::permissions(platform_ / "system", fs::perms::all | fs::perms::sticky_bit);
  const std::map<std::string, std::string> before = Snapshot(platform_);

  Process process = Start(QUORVEX_INSTALLER, nobody.Launcher());
  process.Write("y\n\n");
  const Outcome asNobody = process.Finish();
  EXPECT_EQ(asNobody.status, 1);
  EXPECT_EQ(asNobody.out, Question + ErrorHeading + InstallFailed +
                              (platform_ / "system/quorv07.ime").string() +
                              Because("Operation not permitted") + "\n" + OkButton);
  EXPECT_EQ(Snapshot(platform_), before);
  ExpectNothingLeft(temp_);
}

// While the question waits, another user who may write to the temporary
// directory (no sticky bit) replaces both unpacked files with files of their
// own. What is installed is what was unpacked all the same.
TEST_F(InstallerTest, FilesSwappedWhileTheQuestionWaitsAreNotWhatIsInstalled) {
  Process process = Start(QUORVEX_INSTALLER);
  ASSERT_TRUE(process.WaitForOutput(Question));
  const std::vector<std::string> made = Files(temp_);
  ASSERT_EQ(made.size(), 2u);
  for (const std::string& name : made) {
    fs::remove(temp_ / name);
    std::ofstream(temp_ / name) << "planted in place of " << name;
  }
  process.Write("y\n\n");
  ExpectCompleted(process.Finish());
}

// A disk that refuses the code table part-way (a file-size limit stands in
// for a full disk: the write fails the same way, deterministically): the
// error names the file being written and why, and the code table installed
// before is still there whole.
TEST_F(InstallerTest, ACodeTableThatCannotBeWrittenNamesTheFileAndKeepsTheOldOne) {
  constexpr std::size_t Limit = 400000;  // above either carried file
  fs::create_directories(platform_ / "system");
  const std::string installedBefore = "the code table installed before";
  std::ofstream(platform_ / "system/quorv07.mb") << installedBefore;
  // Ignored, SIGXFSZ lets the write fail with EFBIG instead of ending the run.
  Process process =
      Start(QUORVEX_INSTALLER, {"/usr/bin/prlimit", "--fsize=" + std::to_string(Limit), "--",
                                "/bin/sh", "-c", "trap '' XFSZ; exec \"$0\""});
  ASSERT_TRUE(process.WaitForOutput(Question));
  const std::vector<std::string> made = Files(temp_);
  ASSERT_EQ(made.size(), 2u);
  ASSERT_TRUE(made[1].ends_with(".MB")) << made[1];
  const fs::path codeTable = temp_ / made[1];
  fs::resize_file(codeTable, Limit + 1);

  process.Write("y\n\n");
  const Outcome outcome = process.Finish();
  EXPECT_EQ(outcome.status, 1);
  const std::string target = (platform_ / "system/quorv07.mb").string();
  EXPECT_EQ(outcome.out, Question + ErrorHeading + CopyFailed + codeTable.string() + CopyArrow +
                             target + Because("File too large") + "\n" + OkButton);
  EXPECT_EQ(ReadFile(target), installedBefore);
  // The module is not installed without its code table.
  EXPECT_EQ(Files(platform_), std::vector<std::string>{"system/quorv07.mb"});
  ExpectNothingLeft(temp_);
}

// A disk that refuses a temporary file while the description is read: the
// message stays as it is, followed by the file and the system's reason.
// The installer starts with SIGXFSZ ignored (as above) or at its default
// action, as a shell leaves it, which would end the run in the middle of
// the write: it is ignored from the start, so that the write fails instead.
TEST_F(InstallerTest, ATemporaryFileThatCannotBeWrittenIsNamed) {
  for (const char* xfsz : {"trap '' XFSZ", "trap - XFSZ"}) {
    SCOPED_TRACE(xfsz);
    // Above the module, below the code table.
    Process process =
        Start(QUORVEX_INSTALLER, {"/usr/bin/prlimit", "--fsize=200000", "--", "/bin/sh", "-c",
                                  std::string(xfsz) + "; exec \"$0\""});
    const Outcome outcome = process.Finish();
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    const std::regex message(
        "\nError reading FileSource2\\.FileData: Stream write error \\((.*/~fs[0-9]+\\.MB): File "
        "too large\\)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(outcome.out, match, message)) << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with(OkButton)) << outcome.out;
    EXPECT_EQ(fs::path(match[1].str()).parent_path(), temp_);
    ExpectNothingLeft(temp_);
  }
}

// While the installation waits (in the Input Method Manager's read of its
// registry, the module's copy made), another user who may write to the
// temporary directory (no sticky bit) renames the run's private directory
// away and puts a link to a directory of their own, holding a module of
// theirs, under its name. What is installed is the module carried all the
// same, and nothing of theirs is touched.
TEST_F(InstallerTest, APrivateDirectorySwappedForALinkIsNotWhatIsInstalled) {
  fs::create_directories(platform_);
  Stall registry(platform_ / "registry.reg");
  Process process = Start(QUORVEX_INSTALLER);
  ASSERT_TRUE(process.WaitForOutput(Question));
  process.Write("y\n\n");
  ASSERT_TRUE(registry.WaitForReader());
  const std::vector<std::string> made = Entries(temp_);
  ASSERT_FALSE(made.empty());
  ASSERT_TRUE(std::regex_match(made[0], PrivateDirectoryName)) << made[0];
  const fs::path privateDirectory = temp_ / made[0];
  const fs::path theirs = sandbox_ / "theirs";
  fs::create_directories(theirs);
  std::ofstream(theirs / "quorv07.ime") << "their module";
  fs::rename(privateDirectory, sandbox_ / "moved");
  fs::create_directory_symlink(theirs, privateDirectory);
  registry.Release(EmptyRegistry);
  const Outcome outcome = process.Finish();

  EXPECT_EQ(ReadFile(theirs / "quorv07.ime"), "their module");
  EXPECT_EQ(Entries(theirs), std::vector<std::string>{"quorv07.ime"});
  // The directory made, moved away, is left empty; the link is not the
  // run's to remove.
  EXPECT_TRUE(fs::is_symlink(privateDirectory));
  fs::remove(privateDirectory);
  ExpectNothingLeft(sandbox_ / "moved");
  ExpectCompleted(outcome);
}

// An older code table in a shared system directory (the sticky bit, the
// file another user's) cannot be replaced: that is found before anything is
// installed, and nothing is.
TEST_F(InstallerTest, ACodeTableThatCouldNotBeReplacedInstallsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  fs::create_directories(platform_ / "system");
  std::ofstream(platform_ / "registry.reg") << EmptyRegistry;
  const AsAnotherUser nobody({sandbox_, temp_, platform_});
  ASSERT_TRUE(nobody.Ok());
  std::ofstream(platform_ / "system/quorv07.mb") << "root's code table";
  ASSERT_EQ(::lchown((platform_ / "system").c_str(), 0, 0), 0);
  fs::permissions(platform_ / "system", fs::perms::all | fs::perms::sticky_bit);
  const std::map<std::string, std::string> before = Snapshot(platform_);

  ExpectCodeTableRefused(nobody.Launcher(), "Operation not permitted");
  EXPECT_EQ(Snapshot(platform_), before);
}

// A temporary directory that cannot be used: the box names the file that
// could not be made and the system's reason, and nothing is installed.
TEST_F(InstallerTest, ATemporaryDirectoryThatCannotBeUsedIsNamedWithTheReason) {
  temp_ = sandbox_ / "missing";
  const Outcome outcome = Run(QUORVEX_INSTALLER, "\n");
  EXPECT_EQ(outcome.status, 1);
  const std::regex message(
      "== [^\n]* ==\nError reading FileSource1\\.FileData: Cannot open file (.*/~fs[0-9]+\\.IME): "
      "No such file or directory\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(outcome.out, match, message)) << outcome.out;
  EXPECT_EQ(fs::path(match[1].str()).parent_path(), temp_);
  EXPECT_TRUE(outcome.out.ends_with(OkButton)) << outcome.out;
  EXPECT_EQ(Files(platform_), std::vector<std::string>{});
}

}  // namespace
