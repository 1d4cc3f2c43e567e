// Removal at an interruption on Windows: the end of the session.
//
// Windows asks every top-level window whether the session may end
// (WM_QUERYENDSESSION) and then tells it that it ends (WM_ENDSESSION); after
// that the process may be ended at any moment, without unwinding. A hidden
// top-level window of its own receives both for the program. They are sent
// messages, so they arrive in whatever message loop runs on this thread: the
// application's, or the modal loop of a message box that waits for an
// answer. The handler runs on the program's one thread, between messages,
// so the table needs no guard; but the run never returns to the code that
// was waiting, so the handler ends the process itself.
#include "platform/os/win32/windows_api.h"

#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/paths.h"

namespace platform {
namespace {

constexpr const char* SessionWindowClass = "QuorvexSession";
// What Windows gives a console program that the end of the session ends.
constexpr UINT SessionEndedExitCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT

struct Entry {
  std::string path;
  bool directory;
};

std::vector<Entry>& Table() {
  static std::vector<Entry> table;
  return table;
}

void RemoveRegistered() {
  // The last registered first: a file in the private directory goes before
  // the directory.
  for (auto entry = Table().rbegin(); entry != Table().rend(); ++entry) {
    if (entry->directory)
      win32::RemoveDirectoryAt(entry->path);
    else
      win32::DeleteFileAt(entry->path);
  }
  Table().clear();
}

LRESULT CALLBACK SessionProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        RemoveRegistered();
        ::ExitProcess(SessionEndedExitCode);
      }
      return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool RemoveOnInterruption(const std::string& path, bool directory) {
  if (path.empty()) return false;
  Table().push_back(Entry{path, directory});
  return true;
}

void KeepOnInterruption(const std::string& path) {
  for (auto entry = Table().rbegin(); entry != Table().rend(); ++entry) {
    if (entry->path != path) continue;
    Table().erase(std::next(entry).base());
    return;
  }
}

void RemoveRegisteredOnInterruption() {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = SessionProcedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = SessionWindowClass;
  if (::RegisterClassExA(&windowClass) == 0) return;
  // Top-level and never shown: a message-only window (HWND_MESSAGE) would
  // not be told of the session's end.
  ::CreateWindowExA(WS_EX_TOOLWINDOW, SessionWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                    nullptr, windowClass.hInstance, nullptr);
}

}  // namespace platform
