// The installer end to end: each test runs an installer executable as a
// process in a sandbox of its own (TMPDIR and QUORVEX_PLATFORM_DIR), answers
// its boxes on standard input, and checks the exit status, everything printed
// and the files left behind. The installers carry the sample module and code
// table that samplegen wrote (see tests/installer.cmake).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far more than any run takes; a run that needs it has hung.
constexpr auto RunTimeLimit = std::chrono::seconds(60);

struct Outcome {
  int status = -1;  // the exit code, or -1 when the process did not exit
  std::string out, err;
};

// An installer process with pipes on its standard input, output and error.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& environment)
      : deadline_(Clock::now() + RunTimeLimit) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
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
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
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
// == 询问 == / 开始安装Quorvex吗？ / [是(Y)] [否(N)]
const std::string Question =
    "== \xE8\xAF\xA2\xE9\x97\xAE ==\n"
    "\xE5\xBC\x80\xE5\xA7\x8B\xE5\xAE\x89\xE8\xA3\x85Quorvex\xE5\x90\x97\xEF\xBC\x9F\n"
    "[\xE6\x98\xAF(Y)] [\xE5\x90\xA6(N)]\n";
// == 安装信息 == / Quorvex安装完成。 / [确定]
const std::string Completion =
    "== \xE5\xAE\x89\xE8\xA3\x85\xE4\xBF\xA1\xE6\x81\xAF ==\n"
    "Quorvex\xE5\xAE\x89\xE8\xA3\x85\xE5\xAE\x8C\xE6\x88\x90\xE3\x80\x82\n"
    "[\xE7\xA1\xAE\xE5\xAE\x9A]\n";
const std::string OkButton = "[\xE7\xA1\xAE\xE5\xAE\x9A]\n";
// == 安装错误 == / 要复制的文件已丢失，无法复制到：
const std::string MissingFileError =
    "== \xE5\xAE\x89\xE8\xA3\x85\xE9\x94\x99\xE8\xAF\xAF ==\n"
    "\xE8\xA6\x81\xE5\xA4\x8D\xE5\x88\xB6\xE7\x9A\x84\xE6\x96\x87\xE4\xBB\xB6\xE5\xB7\xB2"
    "\xE4\xB8\xA2\xE5\xA4\xB1\xEF\xBC\x8C\xE6\x97\xA0\xE6\xB3\x95\xE5\xA4\x8D\xE5\x88\xB6"
    "\xE5\x88\xB0\xEF\xBC\x9A";

const std::string RegistryAfterInstall =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\E0020804]\n"
    "\"Ime File\"=\"quorv07.ime\"\n"
    "\"Layout Text\"=\"Quorvex\"\n\n";

class InstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvex-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    sandbox_ = pattern;
    temp_ = sandbox_ / "tmp";
    platform_ = sandbox_ / "platform";
    fs::create_directories(temp_);
  }
  void TearDown() override { fs::remove_all(sandbox_); }

  Process Start(const std::string& program) {
    return Process(program, {"TMPDIR=" + temp_.string(), "QUORVEX_PLATFORM_DIR=" + platform_.string(),
                             "HOME=" + sandbox_.string(), "LC_ALL=C"});
  }
  Outcome Run(const std::string& program, std::string_view answers) {
    Process process = Start(program);
    process.Write(answers);
    return process.Finish();
  }

  // A run that answered Yes: both files in the system directory equal to the
  // samples, the registration recorded, nothing else anywhere.
  void ExpectInstalled() {
    EXPECT_EQ(Files(platform_),
              (std::vector<std::string>{"registry.reg", "system/quorv07.ime", "system/quorv07.mb"}));
    EXPECT_TRUE(ReadFile(platform_ / "system/quorv07.mb") == ReadFile(QUORVEX_SAMPLE_CODE_TABLE))
        << "the code table differs from the sample";
    EXPECT_TRUE(ReadFile(platform_ / "system/quorv07.ime") == ReadFile(QUORVEX_SAMPLE_MODULE))
        << "the module differs from the sample";
    EXPECT_EQ(ReadFile(platform_ / "registry.reg"), RegistryAfterInstall);
    EXPECT_EQ(Files(temp_), std::vector<std::string>{});
  }

  fs::path sandbox_, temp_, platform_;
};

TEST(Samples, HaveTheSizesOfTheRealFiles) {
  EXPECT_EQ(fs::file_size(QUORVEX_SAMPLE_MODULE), 145920u);
  EXPECT_EQ(fs::file_size(QUORVEX_SAMPLE_CODE_TABLE), 374807u);
}

TEST_F(InstallerTest, YesInstallsBothFilesAndLeavesNoTemporaryFile) {
  const Outcome outcome = Run(QUORVEX_INSTALLER, "y\n\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, Question + Completion);
  EXPECT_EQ(outcome.err, "");
  ExpectInstalled();
}

// No, typed or as end of input: nothing installed, nothing left, exit 0.
TEST_F(InstallerTest, NoInstallsNothing) {
  for (const std::string_view answers : {"n\n", "\xE5\x90\xA6\n" /* fou */, ""}) {
    const Outcome outcome = Run(QUORVEX_INSTALLER, answers);
    EXPECT_EQ(outcome.status, 0) << answers;
    EXPECT_EQ(outcome.out, Question) << answers;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(Files(platform_), std::vector<std::string>{});
    EXPECT_EQ(Files(temp_), std::vector<std::string>{});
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
  EXPECT_EQ(outcome.out, Question + MissingFileError + (temp_ / "quorv07.ime").string() + "\n" + OkButton);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Files(platform_), std::vector<std::string>{});
  EXPECT_EQ(Files(temp_), std::vector<std::string>{});
}

TEST_F(InstallerTest, ADamagedModuleStopsTheReadingWithItsMessage) {
  const Outcome outcome = Run(QUORVEX_DAMAGED_INSTALLER, "\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "== quorvex-setup-damaged ==\n"
                         "Error reading FileSource1.FileData: Wrong file type\n" + OkButton);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Files(platform_), std::vector<std::string>{});
  EXPECT_EQ(Files(temp_), std::vector<std::string>{});
}

// Start-up fails before any form exists: the run time's report and 217, the
// codec's own message nowhere.
TEST_F(InstallerTest, NoMemoryForTheHashTableEndsWithRuntimeError217) {
  const Outcome outcome = Run(QUORVEX_NOMEM_INSTALLER, "y\n\n");
  EXPECT_EQ(outcome.status, 217);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Runtime error 217\n");
  EXPECT_EQ(Files(platform_), std::vector<std::string>{});
  EXPECT_EQ(Files(temp_), std::vector<std::string>{});
}

TEST_F(InstallerTest, AVeryLongTemporaryDirectoryWorks) {
  temp_ /= std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c');
  fs::create_directories(temp_);
  ASSERT_GT(temp_.string().size(), 360u);
  const Outcome outcome = Run(QUORVEX_INSTALLER, "y\n\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, Question + Completion);
  ExpectInstalled();
}

}  // namespace
