// box-answer: clicks a button of the message box open on the desktop and
// waits until the box has gone:
//   box-answer ID        (IDOK 1, IDYES 6, IDNO 7)
// Under Wine's null graphics driver boxes exist and take messages, but no
// key press can reach them; this program, run in the same prefix, sends what
// the button would. It takes the first visible dialog that has a button ID,
// so a box still being built is not answered. Exit code 0 when the box took
// the answer and closed, 1 when no such box was open, 2 when it stayed.
#include <windows.h>

#include <cstdlib>

namespace {

// The class of dialog windows, message boxes included.
constexpr wchar_t DialogClass[] = L"#32770";
constexpr int ClassNameCapacity = 16;
// How long the box may take to close once answered: 60 s.
constexpr int ClosePolls = 600;
constexpr DWORD PollMilliseconds = 100;

struct Search {
  int button;
  HWND box;
};

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  Search& search = *reinterpret_cast<Search*>(param);
  wchar_t name[ClassNameCapacity];
  if (!::IsWindowVisible(window) || ::GetClassNameW(window, name, ClassNameCapacity) == 0 ||
      ::lstrcmpiW(name, DialogClass) != 0 || ::GetDlgItem(window, search.button) == nullptr)
    return TRUE;
  search.box = window;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 3;
  Search search{std::atoi(argv[1]), nullptr};
  ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  if (search.box == nullptr) return 1;
  // A click's message, as the button sends it to the box.
  ::PostMessageW(search.box, WM_COMMAND, MAKEWPARAM(search.button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(search.box, search.button)));
  for (int poll = 0; poll < ClosePolls && ::IsWindow(search.box); ++poll) ::Sleep(PollMilliseconds);
  return ::IsWindow(search.box) ? 2 : 0;
}
