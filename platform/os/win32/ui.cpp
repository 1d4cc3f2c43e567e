// Win32 message boxes, form windows and the message loop.
//
// A form window keeps a copy of its FormView and the fonts of its buttons in
// a FormWindow attached to it, freed when the window goes. The handlers run
// inside the window procedure, which Windows calls from DispatchMessageA, from
// SendMessageA and from the modal loops of message boxes: an exception must
// not unwind through those system frames, so it is kept and raised again by
// RunMessageLoop, where the program's own code called in.
//
// Every text goes to the wide API, converted from the program's code page
// (paths.h), so that the Chinese texts show as themselves whatever the
// system's code page, and a font is found by its Unicode name (宋体 as
// SimSun).
#include "platform/os/win32/windows_api.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "platform/os/ui.h"
#include "platform/os/win32/paths.h"

namespace platform {
namespace {

constexpr const wchar_t* FormClassName = L"QuorvexForm";
constexpr const wchar_t* ButtonClassName = L"BUTTON";
// Control identifier of the first button; the others follow in order.
constexpr int FirstButtonId = 100;

struct FormWindow {
  explicit FormWindow(const FormView& form) : view(form) {}
  ~FormWindow() {
    for (HFONT font : fonts) ::DeleteObject(font);
  }
  FormView view;
  std::vector<HFONT> fonts;
};

std::exception_ptr& PendingException() {
  static std::exception_ptr pending;
  return pending;
}

// A copy of the handler runs: it may destroy the window, and with it the
// FormView that holds the original.
void RunHandler(std::function<void()> handler) {
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    if (!PendingException()) PendingException() = std::current_exception();
  }
}

FormWindow* FormOf(HWND window) {
  return reinterpret_cast<FormWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  FormWindow* form = FormOf(window);
  switch (message) {
    case WM_COMMAND:
      if (form != nullptr && HIWORD(wParam) == BN_CLICKED) {
        const std::size_t index = LOWORD(wParam) - static_cast<std::size_t>(FirstButtonId);
        if (index < form->view.buttons.size()) RunHandler(form->view.buttons[index].onClick);
        return 0;
      }
      break;
    case WM_CLOSE:
      // Closing is the program's decision: it destroys the window when it
      // wants it gone.
      if (form != nullptr) RunHandler(form->view.onClose);
      return 0;
    case WM_NCDESTROY:
      // The buttons are gone by now, so their fonts can go.
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete form;
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterFormClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = FormProcedure;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = FormClassName;
  return ::RegisterClassExW(&windowClass) != 0;
}

struct Frame {
  DWORD style;
  DWORD exStyle;
  bool minMaxBoxes;  // whether BorderIcons may add them
};

Frame FrameOf(TFormBorderStyle borderStyle) {
  switch (borderStyle) {
    case bsNone: return {WS_POPUP, 0, false};
    case bsSingle: return {WS_CAPTION, 0, true};
    case bsDialog: return {WS_POPUP | WS_CAPTION | DS_MODALFRAME, WS_EX_DLGMODALFRAME, false};
    case bsToolWindow: return {WS_CAPTION, WS_EX_TOOLWINDOW, false};
    case bsSizeToolWin: return {WS_CAPTION | WS_THICKFRAME, WS_EX_TOOLWINDOW, false};
    case bsSizeable: break;
  }
  return {WS_CAPTION | WS_THICKFRAME, 0, true};
}

DWORD IconStyles(const FormView& form, const Frame& frame) {
  const auto has = [&](TBorderIcon icon) { return (form.borderIcons & SetMember(icon)) != 0; };
  if (form.borderStyle == bsNone || !has(biSystemMenu)) return 0;
  DWORD style = WS_SYSMENU;
  if (frame.minMaxBoxes && has(biMinimize)) style |= WS_MINIMIZEBOX;
  if (frame.minMaxBoxes && has(biMaximize)) style |= WS_MAXIMIZEBOX;
  return style;
}

// The length from `from` to `to`, at least 0: a description's client size
// may reach the end of the range of int, and the frame added to it would
// carry the difference beyond.
int Extent(LONG from, LONG to) {
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(to) - from, 0, INT_MAX));
}

// The outer position of a window of the given outer size.
POINT PlacementOf(const FormView& form, int width, int height) {
  if (form.position == poScreenCenter)
    return {(::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
            (::GetSystemMetrics(SM_CYSCREEN) - height) / 2};
  if (form.position == poDefault || form.position == poDefaultPosOnly)
    return {CW_USEDEFAULT, CW_USEDEFAULT};
  return {form.left, form.top};
}

HFONT CreateFontOf(const FontView& font) {
  // The text colour is left to the system: a push button draws its caption
  // in the button-text colour.
  const auto has = [&](TFontStyle style) { return (font.style & SetMember(style)) != 0; };
  return ::CreateFontW(font.height, 0, 0, 0, has(fsBold) ? FW_BOLD : FW_NORMAL, has(fsItalic),
                       has(fsUnderline), has(fsStrikeOut), static_cast<DWORD>(font.charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, win32::ShownWide(font.name).c_str());
}

HWND Native(WindowHandle window) { return reinterpret_cast<HWND>(window); }

}  // namespace

int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
               unsigned type) {
  return ::MessageBoxW(Native(owner), win32::ShownWide(text).c_str(),
                       win32::ShownWide(caption).c_str(), type);
}

WindowHandle CreateFormWindow(const FormView& form) {
  static const bool registered = RegisterFormClass();
  if (!registered) return 0;

  const Frame frame = FrameOf(form.borderStyle);
  const DWORD style = frame.style | IconStyles(form, frame) | WS_CLIPCHILDREN;
  RECT outer{0, 0, form.clientWidth, form.clientHeight};
  ::AdjustWindowRectEx(&outer, style, FALSE, frame.exStyle);
  const int width = Extent(outer.left, outer.right);
  const int height = Extent(outer.top, outer.bottom);
  const POINT place = PlacementOf(form, width, height);

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const HWND window =
      ::CreateWindowExW(frame.exStyle, FormClassName, win32::ShownWide(form.caption).c_str(), style,
                        place.x, place.y, width, height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 0;
  auto* state = new FormWindow(form);
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));

  for (std::size_t i = 0; i < form.buttons.size(); ++i) {
    const ButtonView& view = form.buttons[i];
    const auto id = static_cast<INT_PTR>(FirstButtonId + static_cast<int>(i));
    constexpr DWORD ButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    const HWND button = ::CreateWindowExW(
        0, ButtonClassName, win32::ShownWide(view.caption).c_str(), ButtonStyle, view.left,
        view.top, view.width, view.height, window, reinterpret_cast<HMENU>(id), instance, nullptr);
    if (button == nullptr) {
      ::DestroyWindow(window);
      return 0;
    }
    if (const HFONT font = CreateFontOf(view.font)) {
      state->fonts.push_back(font);
      ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
  }
  return reinterpret_cast<WindowHandle>(window);
}

void SetWindowSize(WindowHandle window, int width, int height) {
  ::SetWindowPos(Native(window), nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowWindow(WindowHandle window) { ::ShowWindow(Native(window), SW_SHOWNORMAL); }

void DestroyWindow(WindowHandle window) { ::DestroyWindow(Native(window)); }

int RunMessageLoop() {
  MSG message{};
  for (;;) {
    if (PendingException()) std::rethrow_exception(std::exchange(PendingException(), nullptr));
    if (::GetMessageW(&message, nullptr, 0, 0) <= 0) return static_cast<int>(message.wParam);
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

void ReportRuntimeError(int exitCode) {
  const std::wstring text = L"Runtime error " + std::to_wstring(exitCode);
  ::MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace platform
