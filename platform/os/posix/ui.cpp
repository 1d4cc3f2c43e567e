// Message boxes and forms on the terminal (terminal.h).
//
// A box prints its caption as a heading, its text, and its buttons, then
// reads a line: for Yes/No, y, Y or "是" (typed in the terminal's encoding)
// is Yes, n, N, "否" and end of input are No, and any other line asks again;
// any line or end of input closes every other box.
//
// The message loop shows the first visible form of non-zero size the same
// way (caption heading, its buttons) and reads a line: a line clicks the
// first button, end of input closes the form. A closed form is hidden. So
// that a run can never hang, a loop with no quit posted and no such form to
// wait on closes the first form not closed yet, as end of input would; with
// none left either it ends as though quit 0 had been posted.
#include <cstdio>
#include <map>
#include <optional>

#include "platform/os/posix/terminal.h"
#include "platform/os/ui.h"

namespace platform {
namespace {

constexpr unsigned ButtonsMask = 0x0F;
constexpr int NothingLeftExitCode = 0;
// Code page 936, like every text the program hands over.
constexpr const char* YesNoButtons = "[\xCA\xC7(Y)] [\xB7\xF1(N)]";
constexpr const char* OkButton = "[\xC8\xB7\xB6\xA8]";
constexpr const char* Yes = "\xCA\xC7";
constexpr const char* No = "\xB7\xF1";

struct Window {
  FormView view;
  int width = 0, height = 0;
  bool visible = false;
  bool closed = false;
};

struct Desktop {
  std::map<WindowHandle, Window> windows;
  WindowHandle next = 1;
  std::optional<int> quitCode;
};

Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

Window* Find(WindowHandle handle) {
  const auto found = TheDesktop().windows.find(handle);
  return found == TheDesktop().windows.end() ? nullptr : &found->second;
}

void Print(const posix::Terminal& terminal, const std::string& text) {
  const std::string shown = posix::ToTerminal(text, terminal.encoding) + '\n';
  std::fwrite(shown.data(), 1, shown.size(), terminal.output);
  std::fflush(terminal.output);
}

std::optional<WindowHandle> FirstWaitingForm() {
  for (const auto& [handle, window] : TheDesktop().windows)
    if (window.visible && window.width != 0 && window.height != 0) return handle;
  return std::nullopt;
}

std::optional<WindowHandle> FirstOpenForm() {
  for (const auto& [handle, window] : TheDesktop().windows)
    if (!window.closed) return handle;
  return std::nullopt;
}

// The handlers may create, show or destroy windows: they run on copies, and
// the window is looked up again afterwards.
void CloseForm(WindowHandle handle) {
  const std::function<void()> onClose = Find(handle)->view.onClose;
  if (onClose) onClose();
  if (Window* window = Find(handle)) {
    window->visible = false;
    window->closed = true;
  }
}

void ClickFirstButton(WindowHandle handle) {
  const std::vector<ButtonView>& buttons = Find(handle)->view.buttons;
  const std::function<void()> onClick = buttons.empty() ? nullptr : buttons.front().onClick;
  if (onClick) onClick();
}

std::string Heading(const std::string& caption) { return "== " + caption + " =="; }

}  // namespace

int MessageBox(WindowHandle, const std::string& text, const std::string& caption, unsigned type) {
  const posix::Terminal& terminal = posix::CurrentTerminal();
  const bool yesNo = (type & ButtonsMask) == MB_YESNO;
  Print(terminal, Heading(caption));
  Print(terminal, text);
  const std::string yes = posix::ToTerminal(Yes, terminal.encoding);
  const std::string no = posix::ToTerminal(No, terminal.encoding);
  for (;;) {
    Print(terminal, yesNo ? YesNoButtons : OkButton);
    const std::optional<std::string> answer = posix::ReadAnswer(terminal.input);
    if (!yesNo) return IDOK;
    if (!answer || *answer == "n" || *answer == "N" || *answer == no) return IDNO;
    if (*answer == "y" || *answer == "Y" || *answer == yes) return IDYES;
  }
}

WindowHandle CreateFormWindow(const FormView& form) {
  Desktop& desktop = TheDesktop();
  const WindowHandle handle = desktop.next++;
  desktop.windows[handle] = Window{form, form.clientWidth, form.clientHeight};
  return handle;
}

void SetWindowSize(WindowHandle handle, int width, int height) {
  if (Window* window = Find(handle)) {
    window->width = width;
    window->height = height;
  }
}

void ShowWindow(WindowHandle handle) {
  if (Window* window = Find(handle)) {
    window->visible = true;
    window->closed = false;
  }
}

void DestroyWindow(WindowHandle handle) { TheDesktop().windows.erase(handle); }

void PostQuitMessage(int exitCode) { TheDesktop().quitCode = exitCode; }

void ReportRuntimeError(int exitCode) {
  std::fprintf(stderr, "Runtime error %d\n", exitCode);
  std::fflush(stderr);
}

int RunMessageLoop() {
  Desktop& desktop = TheDesktop();
  for (;;) {
    if (desktop.quitCode) {
      const int code = *desktop.quitCode;
      desktop.quitCode.reset();
      return code;
    }
    if (const std::optional<WindowHandle> shown = FirstWaitingForm()) {
      const posix::Terminal& terminal = posix::CurrentTerminal();
      const Window& window = *Find(*shown);
      Print(terminal, Heading(window.view.caption));
      std::string buttons;
      for (const ButtonView& button : window.view.buttons)
        buttons += (buttons.empty() ? "[" : " [") + button.caption + "]";
      Print(terminal, buttons);
      if (posix::ReadAnswer(terminal.input))
        ClickFirstButton(*shown);
      else
        CloseForm(*shown);
    } else if (const std::optional<WindowHandle> open = FirstOpenForm()) {
      CloseForm(*open);
    } else {
      return NothingLeftExitCode;
    }
  }
}

}  // namespace platform
