#include "app/unit1.h"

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

constexpr const char* ModuleCopyName = "quorv07.ime";
constexpr const char* LayoutText = "Quorvex";
constexpr const char* CodeTableName = "\\quorv07.mb";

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

// A copy of what a file source carries, made beside its target and not yet
// in place.
struct StagedCopy {
  std::string source;  // the file source's FileName, for messages
  std::string target;
  std::string staged;
};

// The copy reads through the handle that the file source wrote its file
// with, never through the name: in a temporary directory that others may
// write to, another user could have put a file of their own under that name
// while the question waited. Where FileName reads empty the file has gone,
// and that is reported as before.
std::optional<std::string> Stage(const TFileSource* source, const std::string& target,
                                 StagedCopy& copy) {
  copy = {PathOf(source), target, {}};
  if (copy.source.empty() || !source->File().Valid()) return SourceMissing + target;
  std::optional<std::string> staged = platform::StageCopy(source->File(), copy.source, target);
  if (!staged) return CopyFailed + copy.source + CopyArrow + target + ReasonAfter(target);
  copy.staged = std::move(*staged);
  return std::nullopt;
}

// Puts a staged copy in place, or removes it when that fails.
std::optional<std::string> Place(const StagedCopy& copy) {
  if (platform::PlaceFile(copy.staged, copy.target)) return std::nullopt;
  std::string failure =
      CopyFailed + copy.source + CopyArrow + copy.target + ReasonAfter(copy.target);
  platform::DeleteFile(copy.staged);
  return failure;
}

std::optional<std::string> Copy(const TFileSource* source, const std::string& target) {
  StagedCopy copy;
  if (auto failure = Stage(source, target, copy)) return failure;
  return Place(copy);
}

// Installs the module's copy and the code table so that a failure of either
// leaves the machine as it was: the code table is written beside its place
// before the module is installed, removed again if the installation fails,
// and put in place (replacing an older one) only after it has succeeded.
std::optional<std::string> InstallWithCodeTable(const std::string& moduleCopy,
                                                const TFileSource* codeTable) {
  platform::SetLastFailure("", "");
  const std::optional<std::string> systemDirectory = platform::GetSystemDirectory();
  // The Input Method Manager installs into the system directory too, so a
  // system directory that cannot be had for a reason the system names (the
  // POSIX stand-in makes it on demand) is the input method's installation
  // failing, for that reason.
  if (!systemDirectory)
    return platform::LastFailure().reason.empty() ? NoSystemDirectory
                                                  : InstallFailed + Cause(std::string());
  StagedCopy table;
  if (auto failure =
          Stage(codeTable, *systemDirectory + platform::NativePath(CodeTableName), table))
    return failure;
  if (platform::ImmInstallIME(moduleCopy, LayoutText) == 0) {
    std::string failure = InstallFailed + Cause(moduleCopy);
    platform::DeleteFile(table.staged);
    return failure;
  }
  return Place(table);
}

// Hands the module to the Input Method Manager under its installed name.
// The copy stands in a directory of this run's own inside the temporary
// directory: under a fixed name in the shared directory itself, two
// installers at once would overwrite and delete each other's copy, and
// another user could plant a file of that name to block the installation.
// Directory and copy are gone again whatever the outcome.
std::optional<std::string> Install(const TFileSource* module, const TFileSource* codeTable) {
  const std::optional<std::string> tempDirectory = platform::GetTempPath();
  if (!tempDirectory) return NoTempDirectory;
  const std::optional<std::string> privateDirectory =
      platform::CreatePrivateDirectory(*tempDirectory);
  if (!privateDirectory) return NoPrivateDirectory + Cause(*tempDirectory);
  const std::string moduleCopy = *privateDirectory + platform::PathDelim + ModuleCopyName;
  // Registered before it is made, so that an interruption never finds it
  // made and not registered; in the private directory no one else can make
  // a file of that name.
  platform::RemoveOnInterruption(moduleCopy);
  std::optional<std::string> failure = Copy(module, moduleCopy);
  if (!failure) failure = InstallWithCodeTable(moduleCopy, codeTable);
  platform::DeleteFile(moduleCopy);
  platform::RemoveDirectory(*privateDirectory);
  return failure;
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
  if (MessageBox(Form1->Handle(), QuestionText, QuestionCaption, MB_YESNO | MB_ICONQUESTION) ==
      IDYES) {
    if (const std::optional<std::string> failure = Install(FileSource1, FileSource2)) {
      MessageBox(Form1->Handle(), *failure, ErrorCaption, MB_OK | MB_ICONERROR);
      ExitCode = InstallationFailedExitCode;
    } else {
      MessageBox(Form1->Handle(), DoneText, DoneCaption, MB_OK | MB_ICONINFORMATION);
    }
  }
  Form1->SetWidth(0);
  Form1->SetHeight(0);
  RequestTermination();
}

void TForm1::Button1Click(platform::TComponent*) { Close(); }

}  // namespace app
