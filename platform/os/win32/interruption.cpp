// Removal at an interruption on Windows: the end of the session, and for a
// console program Ctrl+C, Ctrl+Break and the closing of its console.
//
// Windows asks every top-level window whether the session may end
// (WM_QUERYENDSESSION) and then tells it that it ends (WM_ENDSESSION); after
// that the process may be ended at any moment, without unwinding. A hidden
// top-level window of its own receives both for the program. They are sent
// messages, so they arrive in whatever message loop runs on this thread: the
// application's, or the modal loop of a message box that waits for an
// answer. The run never returns to the code that was waiting, so the
// handler ends the process itself.
//
// A console program has no message loop to be told in: Windows calls its
// console control handler instead, on a thread of its own, while the
// program's thread goes on writing. So the table is kept under a lock, which
// the file services hold while they make or remove a name (an
// InterruptionsDeferred), and the handler removes what is registered and
// ends the process without letting go of it.
#include "platform/os/win32/windows_api.h"

#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/win32/interruption.h"
#include "platform/os/win32/paths.h"

namespace platform {
namespace {

constexpr const wchar_t* SessionWindowClass = L"QuorvexSession";
// What Windows gives a console program that Ctrl+C or the end of the
// session ends.
constexpr UINT InterruptedExitCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT

struct Entry {
  std::string path;
  bool directory;
};

std::vector<Entry>& Table() {
  static std::vector<Entry> table;
  return table;
}

// The table's lock; recursive, as a critical section is, so that a file
// service holding it may register and unregister.
CRITICAL_SECTION& TableLock() {
  static struct Lock {
    Lock() { ::InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
  } lock;
  return lock.section;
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

// Removes what is registered and ends the process; called with the table's
// lock held, which it never lets go of.
[[noreturn]] void RemoveRegisteredAndExit() {
  RemoveRegistered();
  ::ExitProcess(InterruptedExitCode);
}

LRESULT CALLBACK SessionProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        ::EnterCriticalSection(&TableLock());
        RemoveRegisteredAndExit();
      }
      return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Ctrl+C, Ctrl+Break, the console's closing, and the user's logging off or
// the system's shutting down: every event that would end a console program.
BOOL WINAPI ConsoleControlHandler(DWORD) {
  ::EnterCriticalSection(&TableLock());
  RemoveRegisteredAndExit();
}

}  // namespace

namespace win32 {

InterruptionsDeferred::InterruptionsDeferred() { ::EnterCriticalSection(&TableLock()); }
InterruptionsDeferred::~InterruptionsDeferred() { ::LeaveCriticalSection(&TableLock()); }

}  // namespace win32

bool RemoveOnInterruption(const std::string& path, bool directory) {
  if (path.empty()) return false;
  win32::InterruptionsDeferred deferred;
  Table().push_back(Entry{path, directory});
  return true;
}

void KeepOnInterruption(const std::string& path) {
  win32::InterruptionsDeferred deferred;
  for (auto entry = Table().rbegin(); entry != Table().rend(); ++entry) {
    if (entry->path != path) continue;
    Table().erase(std::next(entry).base());
    return;
  }
}

void RemoveRegisteredOnInterruption() {
  // Without a console (the installer) the handler is never called.
  ::SetConsoleCtrlHandler(ConsoleControlHandler, TRUE);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = SessionProcedure;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = SessionWindowClass;
  if (::RegisterClassExW(&windowClass) == 0) return;
  // Top-level and never shown: a message-only window (HWND_MESSAGE) would
  // not be told of the session's end.
  ::CreateWindowExW(WS_EX_TOOLWINDOW, SessionWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                    nullptr, windowClass.hInstance, nullptr);
}

}  // namespace platform
