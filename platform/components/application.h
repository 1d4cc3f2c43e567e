// The application object and the program's run: how the units come up and go
// down, the forms the application owns, the message loop, and what the user
// sees when something escapes (doc/startup.md).
//
// A program entry:
//
//   int main(int, char** argv) {
//     static const platform::Unit units[] = {
//         {[] { platform::Application.SetDescriptionReader(formstream::ReadFormResource); }},
//         {StartCodec}, ...};  // the units of app/main.cpp
//     return platform::RunProgram(argv[0], units, [] {
//       platform::Application.Initialize();
//       platform::Application.CreateForm(Form1);
//       platform::Application.Run();
//     });
//   }
#pragma once

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/components/forms.h"

namespace platform {

// The application: owner of the forms, keeper of the main form, and the
// message loop. It is a component so that its forms are owned components,
// destroyed the last created first.
class TApplication : public TComponent {
 public:
  // Supplies the forms' application hooks (TForm::Hooks) while it lives; the
  // hooks that stood before come back when it is destroyed.
  TApplication();
  ~TApplication() override;

  // The caption of the application's error boxes.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }

  // How CreateForm reads a form class's description; the description reader
  // lives above this layer (formstream::ReadFormResource), so the program
  // hands it over before any form is created.
  using DescriptionReader = void (*)(TForm& form);
  void SetDescriptionReader(DescriptionReader reader) { descriptionReader_ = reader; }

  // Nothing to prepare in this program.
  void Initialize() {}

  // The create-form step for form class C and its program-wide reference.
  // `new C(this)` only gives the form its creation defaults (C's
  // constructor publishes its fields and methods); the form is built here,
  // with `reference` already set: the description reader reads its
  // description (the RCDATA resource of the class name in upper case),
  // which creates its components and runs the loaded notifications; then
  // OnCreate runs (TForm::DoCreate: an exception there goes to
  // ShowException and the form carries on). After its OnCreate the first
  // form created becomes the main form and gets its window; while OnCreate
  // runs it is not the main form yet.
  //
  // When the description cannot be read, `reference` is cleared, the partly
  // built form is destroyed with the components made so far (a file source
  // deletes its temporary file) and the exception passes on.
  template <class C>
  void CreateForm(C*& reference) {
    reference = new C(this);
    try {
      ReadDescription(*reference);
    } catch (...) {
      delete std::exchange(reference, nullptr);
      throw;
    }
    FormCreated(*reference);
  }

  TForm* MainForm() const { return mainForm_; }

  // Links the application's shutdown into the exit chain (exit_chain.h), shows
  // the main form and runs the message loop until the quit message. An
  // exception that escapes a handler in the loop goes to ShowException and
  // the loop goes on. Without a main form there is no loop.
  void Run();

  // Posts the quit message, PostQuitMessage(0); the message loop ends when
  // it takes it. Closing the main form comes here.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // The default exception display: an error box with the exception's
  // message and the title as caption, followed by the system's cause where
  // the exception carries one: a message that names the file ("Cannot open
  // file PATH") by the reason, ": REASON"; one that does not ("Stream write
  // error") by the file and the reason, " (PATH: REASON)". Running out of
  // memory reads "Out of memory".
  void ShowException(const std::exception& error) const;

  // Destroys the components the application owns (the forms, and so theirs).
  // The shutdown procedure of Run does this; RunProgram does it last of all
  // for a program whose entry never ran the application.
  void DestroyForms();

 private:
  static void Shutdown();
  void ReadDescription(TForm& form);
  void FormCreated(TForm& form);

  std::string title_;
  DescriptionReader descriptionReader_ = nullptr;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  TForm::ApplicationHooks savedHooks_;
};

// The application object; it exists before any program unit starts up.
extern TApplication Application;

// A unit of the program: a start-up step run before the program entry and
// a finalization step run after the exit procedures (either may be null).
struct Unit {
  void (*startUp)() = nullptr;
  void (*finalization)() = nullptr;
};

// The exit code of a program whose start-up failed (a run-time error).
inline constexpr int StartUpErrorExitCode = 217;
// The exit code when an exception escapes the program entry.
inline constexpr int UnhandledExceptionExitCode = 1;

// Runs a program the way the run time does and returns its exit code:
//  1. the application takes its title from `programPath` (the executable's
//     file name without directory and extension);
//  2. `units` start up in order. If a start-up step raises, the run-time
//     error report "Runtime error 217" is made (ReportRuntimeError, ui.h;
//     the exception's own message is not shown), the exit procedures and
//     the finalizations of the units started so far run, and the result is
//     217;
//  3. `entry` runs. An exception that escapes it is shown as ShowException
//     shows it (an error box, MB_OK | MB_ICONERROR, the application's title
//     as caption, with its message), and ExitCode becomes 1;
//  4. the exit procedures run, the one registered last first;
//  5. the units' finalizations run in reverse order; then whatever the
//     application still owns is destroyed (DestroyForms);
//  6. the result is ExitCode.
int RunProgram(const char* programPath, std::span<const Unit> units, void (*entry)());

// The executable's name as the default title: `path` without its directory
// (either separator) and without its last extension.
std::string TitleFromPath(std::string_view path);

}  // namespace platform
