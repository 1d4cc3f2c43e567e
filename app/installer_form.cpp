#include "app/installer_form.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "platform/os/os.h"
#include "platform/os/ui.h"
#include "platform/runtime/exit_chain.h"

namespace app {

TForm1* Form1 = nullptr;

namespace {

using filesrc::TFileSource;

// The installer's texts, code page 936 (UTF-8 in the comments).
// 询问
constexpr const char* QuestionCaption = "\xD1\xAF\xCE\xCA";
// 开始安装Quorvex吗？
constexpr const char* QuestionText = "\xBF\xAA\xCA\xBC\xB0\xB2\xD7\xB0Quorvex\xC2\xF0\xA3\xBF";
// 安装信息
constexpr const char* DoneCaption = "\xB0\xB2\xD7\xB0\xD0\xC5\xCF\xA2";
// Quorvex安装完成。
constexpr const char* DoneText = "Quorvex\xB0\xB2\xD7\xB0\xCD\xEA\xB3\xC9\xA1\xA3";
// 安装错误
constexpr const char* ErrorCaption = "\xB0\xB2\xD7\xB0\xB4\xED\xCE\xF3";
// 无法取得临时目录。
constexpr const char* NoTempDirectory =
    "\xCE\xDE\xB7\xA8\xC8\xA1\xB5\xC3\xC1\xD9\xCA\xB1\xC4\xBF\xC2\xBC\xA1\xA3";
// 无法取得系统目录。
constexpr const char* NoSystemDirectory =
    "\xCE\xDE\xB7\xA8\xC8\xA1\xB5\xC3\xCF\xB5\xCD\xB3\xC4\xBF\xC2\xBC\xA1\xA3";
// 复制文件失败：<source> → <target>[：<source>]：<why>
constexpr const char* CopyFailed = "\xB8\xB4\xD6\xC6\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC\xA3\xBA";
constexpr const char* CopyArrow = " \xA1\xFA ";
// 要复制的文件已丢失，无法复制到：<target>
constexpr const char* SourceMissing =
    "\xD2\xAA\xB8\xB4\xD6\xC6\xB5\xC4\xCE\xC4\xBC\xFE\xD2\xD1\xB6\xAA\xCA\xA7\xA3\xAC"
    "\xCE\xDE\xB7\xA8\xB8\xB4\xD6\xC6\xB5\xBD\xA3\xBA";
// 安装输入法失败：<what failed>：<why>
constexpr const char* InstallFailed =
    "\xB0\xB2\xD7\xB0\xCA\xE4\xC8\xEB\xB7\xA8\xCA\xA7\xB0\xDC\xA3\xBA";
// 无法建立临时目录：<temporary directory>：<why>
constexpr const char* NoPrivateDirectory =
    "\xCE\xDE\xB7\xA8\xBD\xA8\xC1\xA2\xC1\xD9\xCA\xB1\xC4\xBF\xC2\xBC\xA3\xBA";
// ：, before what failed and before why
constexpr const char* ReasonSeparator = "\xA3\xBA";

// 内存不足  (out of memory)
constexpr const char* OutOfMemory = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";

constexpr const char* ModuleCopyName = "quorv07.ime";
constexpr const char* LayoutText = "Quorvex";
// Appended to the system directory, as "\quorv07.mb" is to its path.
constexpr const char* CodeTableName = "quorv07.mb";

constexpr int InstallationFailedExitCode = 1;

// The system's account of the failure just reported, to follow a message
// that has just named `named`: the path that failed, unless it is that one,
// and the reason.
std::string ReasonAfter(const std::string& named) {
  const platform::Failure& failure = platform::LastFailure();
  std::string text;
  if (!failure.path.empty() && failure.path != named) text += ReasonSeparator + failure.path;
  if (!failure.reason.empty()) text += ReasonSeparator + failure.reason;
  return text;
}

// The same for a message that names nothing yet: what failed (`fallback`
// when the system names nothing) and why.
std::string Cause(const std::string& fallback) {
  const std::string& path = platform::LastFailure().path;
  const std::string& named = path.empty() ? fallback : path;
  return named + ReasonAfter(named);
}

std::string PathOf(const TFileSource* source) {
  return source != nullptr ? source->FileName() : std::string();
}

// An exception's cause in words: running out of memory says so, anything
// else says what it says.
std::string Explained(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return OutOfMemory;
  return error.what();
}

// What the installation is doing, for the message when an exception ends
// it: the failure message of the step under way, to which the cause is
// added.
class Step {
 public:
  void Set(std::string failure) { failure_ = std::move(failure); }
  std::string Failed(const std::exception& error) const {
    return failure_.empty() ? Explained(error) : failure_ + ReasonSeparator + Explained(error);
  }

 private:
  std::string failure_;
};

// A directory held open for the installation: closed, and the run's
// private directory removed, however the installation ends.
class HeldDirectory {
 public:
  HeldDirectory(platform::Directory directory, bool remove)
      : directory_(std::move(directory)), remove_(remove) {}
  ~HeldDirectory() {
    if (remove_)
      platform::RemovePrivateDirectory(directory_);
    else
      platform::CloseDirectory(directory_);
  }
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  const platform::Directory& operator*() const { return directory_; }

 private:
  platform::Directory directory_;
  bool remove_;
};

// A copy of what a file source carries into an open directory: removed,
// staged or placed, however the installation ends, unless it is kept.
class Copy {
 public:
  explicit Copy(const platform::Directory& directory) : directory_(directory) {}
  ~Copy() {
    if (file_) platform::DiscardFile(directory_, *file_);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  // Writes it beside `name`. The copy reads through the handle that the
  // file source wrote its file with, never through the name: in a
  // temporary directory that others may write to, another user could have
  // put a file of their own under that name while the question waited.
  // Where FileName reads empty the file has gone, and that is reported as
  // before.
  std::optional<std::string> Stage(const TFileSource* source, const std::string& name, Step& step) {
    source_ = PathOf(source);
    target_ = directory_.path + platform::PathDelim + name;
    step.Set(CopyFailed + source_ + CopyArrow + target_);
    if (source_.empty() || !source->File().Valid()) return SourceMissing + target_;
    file_ = platform::StageCopy(source->File(), source_, directory_, name);
    if (!file_) return CopyFailed + source_ + CopyArrow + target_ + ReasonAfter(target_);
    return std::nullopt;
  }

  std::optional<std::string> Place() {
    if (platform::PlaceFile(directory_, *file_)) return std::nullopt;
    return CopyFailed + source_ + CopyArrow + target_ + ReasonAfter(target_);
  }

  void Keep() {
    platform::KeepFile(*file_);
    file_.reset();
  }

  platform::FileHandle File() const { return file_->file; }
  const std::string& Target() const { return target_; }

 private:
  const platform::Directory& directory_;
  std::string source_, target_;
  std::optional<platform::StagedFile> file_;
};

// The module's installation by the Input Method Manager: taken back,
// registration and all, however the installation ends, unless it is kept.
class ModuleInstallation {
 public:
  ModuleInstallation() = default;
  ~ModuleInstallation() {
    if (layout_ != 0) platform::UndoImmInstallIME(layout_);
  }
  ModuleInstallation(const ModuleInstallation&) = delete;
  ModuleInstallation& operator=(const ModuleInstallation&) = delete;

  std::optional<std::string> Install(const Copy& module, Step& step) {
    step.Set(InstallFailed + module.Target());
    layout_ = platform::ImmInstallIME(module.File(), module.Target(), LayoutText);
    if (layout_ == 0) return InstallFailed + Cause(module.Target());
    return std::nullopt;
  }
  void Keep() { layout_ = 0; }

 private:
  std::uintptr_t layout_ = 0;
};

// Installs the module's copy and the code table so that a failure of
// either leaves the machine as it was: the code table is written beside its
// place before the module is installed, and put in place (replacing an
// older one) only after that has succeeded; when it cannot be put there
// even so, the module's installation is taken back.
std::optional<std::string> InstallWithCodeTable(const Copy& module, const TFileSource* codeTable,
                                                Step& step) {
  platform::SetLastFailure("", "");
  std::optional<platform::Directory> opened = platform::OpenSystemDirectory();
  // The Input Method Manager installs into the system directory too, so a
  // system directory that cannot be had for a reason the system names (the
  // POSIX stand-in makes it on demand) is the input method's installation
  // failing, for that reason.
  if (!opened)
    return platform::LastFailure().reason.empty() ? NoSystemDirectory
                                                  : InstallFailed + Cause(std::string());
  const HeldDirectory system(std::move(*opened), false);
  Copy table(*system);
  if (auto failure = table.Stage(codeTable, CodeTableName, step)) return failure;
  ModuleInstallation installation;
  if (auto failure = installation.Install(module, step)) return failure;
  if (auto failure = table.Place()) return failure;
  table.Keep();
  installation.Keep();
  return std::nullopt;
}

// Hands the module to the Input Method Manager under its installed name,
// open. The copy stands in a directory of this run's own inside the
// temporary directory, reached only through the directory as it was
// opened: under a fixed name in the shared directory itself, two
// installers at once would overwrite and delete each other's copy, and
// another user could plant a file of that name, or rename the directory
// and put a link in its place. Directory and copy are gone again however
// the installation ends.
std::optional<std::string> InstallIn(const std::string& tempDirectory, const TFileSource* module,
                                     const TFileSource* codeTable, Step& step) {
  step.Set(NoPrivateDirectory + tempDirectory);
  std::optional<platform::Directory> made = platform::CreatePrivateDirectory(tempDirectory);
  if (!made) return NoPrivateDirectory + Cause(tempDirectory);
  const HeldDirectory privateDirectory(std::move(*made), true);
  Copy moduleCopy(*privateDirectory);
  if (auto failure = moduleCopy.Stage(module, ModuleCopyName, step)) return failure;
  if (auto failure = moduleCopy.Place()) return failure;
  return InstallWithCodeTable(moduleCopy, codeTable, step);
}

// Whatever ends the installation, an exception included, what it made
// goes and the failure is reported in words.
std::optional<std::string> Install(const TFileSource* module, const TFileSource* codeTable) {
  Step step;
  try {
    const std::optional<std::string> tempDirectory = platform::GetTempPath();
    if (!tempDirectory) return NoTempDirectory;
    return InstallIn(*tempDirectory, module, codeTable, step);
  } catch (const std::exception& error) {
    return step.Failed(error);
  }
}

// The application object answers the request by posting the quit message; a
// form built without one (a tool's) is ended the same way.
void RequestTermination() {
  if (const auto& terminate = platform::TForm::Hooks().terminate)
    terminate();
  else
    platform::PostQuitMessage(0);
}

}  // namespace

TForm1::TForm1(platform::TComponent* owner) : TForm1Published(owner) {}

const platform::TClass& TForm1::StaticClass() {
  static const platform::TClass cls("TForm1", &TForm::StaticClass(), {},
                                    platform::ComponentFactory<TForm1>());
  return cls;
}

void TForm1::FormCreate(platform::TComponent*) {
  using namespace platform;
  try {
    if (MessageBox(Form1->Handle(), QuestionText, QuestionCaption, MB_YESNO | MB_ICONQUESTION) ==
        IDYES) {
      if (const std::optional<std::string> failure = Install(FileSource1, FileSource2)) {
        ExitCode = InstallationFailedExitCode;
        MessageBox(Form1->Handle(), *failure, ErrorCaption, MB_OK | MB_ICONERROR);
      } else {
        MessageBox(Form1->Handle(), DoneText, DoneCaption, MB_OK | MB_ICONINFORMATION);
      }
    }
  } catch (const std::exception& error) {
    // A box that could not be shown, for want of memory say: the run
    // failed all the same, and ends as any failed run does.
    ExitCode = InstallationFailedExitCode;
    MessageBox(Form1->Handle(), Explained(error), ErrorCaption, MB_OK | MB_ICONERROR);
  }
  Form1->SetWidth(0);
  Form1->SetHeight(0);
  RequestTermination();
}

void TForm1::Button1Click(platform::TComponent*) { Close(); }

}  // namespace app
