#include "platform/components/application.h"

#include <cassert>
#include <new>

#include "platform/os/os.h"
#include "platform/os/ui.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/exit_chain.h"

namespace platform {

TApplication Application;

namespace {

constexpr const char* OutOfMemory = "Out of memory";

// The application that Run linked into the exit chain, and the link that
// stood there before.
TApplication* RunningApplication = nullptr;
ExitProcedure SavedExitProc = nullptr;

// The system's cause after the message: the reason for a file the message
// names ("Cannot open file ...\~fs12.IME: REASON"), the file and the reason
// for one it does not ("Stream write error (PATH: REASON)", perhaps wrapped
// as "Error reading FileSource2.FileData: ...").
std::string CauseShown(const Exception& error) {
  const std::optional<Failure>& cause = error.Cause();
  if (!cause) return {};
  if (error.Names() == Exception::CausePath::Named) return ": " + cause->reason;
  return " (" + cause->path + ": " + cause->reason + ")";
}

// What the user reads: the exception's message in words, with what the
// system said about the file concerned.
std::string Shown(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return OutOfMemory;
  const auto* failure = dynamic_cast<const Exception*>(&error);
  return failure != nullptr ? failure->Message() + CauseShown(*failure) : error.what();
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr), savedHooks_(TForm::Hooks()) {
  TForm::Hooks() = TForm::ApplicationHooks{
      [this](const TForm& form) { return &form == mainForm_; }, [this] { Terminate(); },
      [this](const std::exception& error) { ShowException(error); }};
}

TApplication::~TApplication() {
  DestroyForms();
  TForm::Hooks() = savedHooks_;
  if (RunningApplication == this) RunningApplication = nullptr;
}

void TApplication::ReadDescription(TForm& form) {
  assert(descriptionReader_ != nullptr);
  descriptionReader_(form);
}

void TApplication::FormCreated(TForm& form) {
  form.DoCreate();
  if (mainForm_ == nullptr) {
    form.Handle();
    mainForm_ = &form;
  }
}

void TApplication::Run() {
  SavedExitProc = ExitProc;
  RunningApplication = this;
  ExitProc = Shutdown;
  if (mainForm_ == nullptr) return;
  mainForm_->Show();
  for (;;) {
    try {
      RunMessageLoop();
      return;
    } catch (const std::exception& error) {
      ShowException(error);
    }
  }
}

void TApplication::Shutdown() {
  ExitProc = SavedExitProc;
  SavedExitProc = nullptr;
  if (TApplication* application = std::exchange(RunningApplication, nullptr))
    application->DestroyForms();
}

void TApplication::Terminate() {
  terminated_ = true;
  PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception& error) const {
  MessageBox(0, Shown(error), title_, MB_OK | MB_ICONERROR);
}

void TApplication::DestroyForms() {
  mainForm_ = nullptr;
  DestroyComponents();
}

std::string TitleFromPath(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path.remove_suffix(path.size() - dot);
  return std::string(path);
}

int RunProgram(const char* programPath, std::span<const Unit> units, void (*entry)()) {
  Application.SetTitle(TitleFromPath(programPath != nullptr ? programPath : ""));
  std::size_t started = 0;
  bool startUpFailed = false;
  for (; started < units.size(); ++started) {
    if (units[started].startUp == nullptr) continue;
    try {
      units[started].startUp();
    } catch (...) {
      // The run time reports a failed start-up generically; the exception's
      // own message never reaches the user.
      startUpFailed = true;
      break;
    }
  }
  if (startUpFailed) {
    ExitCode = StartUpErrorExitCode;
    ReportRuntimeError(StartUpErrorExitCode);
  } else {
    try {
      entry();
    } catch (const std::exception& error) {
      // The top-level handler: the same box as the application's display.
      Application.ShowException(error);
      ExitCode = UnhandledExceptionExitCode;
    }
  }
  RunExitProcedures();
  while (started > 0) {
    const Unit& unit = units[--started];
    if (unit.finalization != nullptr) unit.finalization();
  }
  Application.DestroyForms();
  return ExitCode;
}

}  // namespace platform
