// Windows, message boxes and the message loop, behind one interface.
//
// The form and its button are described to the backend as plain values; the
// backend builds a native window from them (Win32) or shows them on the
// terminal (POSIX). A WindowHandle of 0 is no window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using WindowHandle = std::uintptr_t;

// MessageBoxW types and results used by the program.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// MessageBoxW, the texts converted from the program's code page: modal;
// returns the button chosen.
int MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
               unsigned type);

// A set of the enumerations below is a mask: bit n for the member of
// ordinal n.
constexpr std::uint32_t SetMember(int ordinal) { return 1u << ordinal; }

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = std::uint32_t;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };

enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = std::uint32_t;
inline constexpr TBorderIcons DefaultBorderIcons =
    SetMember(biSystemMenu) | SetMember(biMinimize) | SetMember(biMaximize);

struct FontView {
  std::string name;
  int height = 0;   // negative: character height in pixels
  int charset = 1;  // DEFAULT_CHARSET
  std::int32_t color = 0;
  TFontStyles style = 0;
};

struct ButtonView {
  int left = 0, top = 0, width = 0, height = 0;
  std::string caption;
  FontView font;
  std::function<void()> onClick;
};

struct FormView {
  std::string caption;
  TFormBorderStyle borderStyle = bsSizeable;
  TBorderIcons borderIcons = DefaultBorderIcons;
  TPosition position = poDesigned;
  int left = 0, top = 0, clientWidth = 0, clientHeight = 0;
  FontView font;
  std::vector<ButtonView> buttons;
  std::function<void()> onClose;  // the close box
};

WindowHandle CreateFormWindow(const FormView& form);
void SetWindowSize(WindowHandle window, int width, int height);
void ShowWindow(WindowHandle window);
void DestroyWindow(WindowHandle window);

// The run time's generic report of a program that could not start
// ("Runtime error 217"): the POSIX backend writes it to standard error; the
// Windows backend, for a GUI program without a console, always shows it in a
// task-modal error box captioned "Error".
void ReportRuntimeError(int exitCode);

// Runs until the quit message is taken; returns its exit code.
int RunMessageLoop();
void PostQuitMessage(int exitCode);

}  // namespace platform
