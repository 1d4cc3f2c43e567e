// box-text: prints the caption and the texts of every message box open on
// the desktop, as Windows holds them (UTF-16, read with GetWindowTextW),
// converted to UTF-8: the caption on one line, then each non-empty static
// text of the box on a line of its own. Run in the prefix of a program that
// shows a box, it proves what the user reads, independently of how the
// display draws it. Exit code 0 when at least one box was found, else 1.
#include <windows.h>

#include <string>

namespace {

// The class of dialog windows, message boxes included.
constexpr wchar_t DialogClass[] = L"#32770";
constexpr wchar_t StaticClass[] = L"Static";
// More than any class name compared here.
constexpr int ClassNameCapacity = 16;

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool HasClass(HWND window, const wchar_t* className) {
  wchar_t name[ClassNameCapacity];
  return ::GetClassNameW(window, name, ClassNameCapacity) > 0 && ::lstrcmpiW(name, className) == 0;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  return bytes;
}

BOOL CALLBACK AddStaticText(HWND child, LPARAM output) {
  if (HasClass(child, StaticClass)) {
    const std::wstring text = WindowText(child);
    if (!text.empty()) *reinterpret_cast<std::string*>(output) += Utf8(text) + "\n";
  }
  return TRUE;
}

struct Found {
  std::string output;
  int boxes = 0;
};

BOOL CALLBACK AddBox(HWND window, LPARAM found) {
  if (!::IsWindowVisible(window) || !HasClass(window, DialogClass)) return TRUE;
  Found& result = *reinterpret_cast<Found*>(found);
  result.output += Utf8(WindowText(window)) + "\n";
  ::EnumChildWindows(window, AddStaticText, reinterpret_cast<LPARAM>(&result.output));
  ++result.boxes;
  return TRUE;
}

}  // namespace

int main() {
  Found found;
  ::EnumWindows(AddBox, reinterpret_cast<LPARAM>(&found));
  // Raw bytes: the C library's text mode would turn "\n" into "\r\n".
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), found.output.data(),
              static_cast<DWORD>(found.output.size()), &written, nullptr);
  return found.boxes > 0 ? 0 : 1;
}
