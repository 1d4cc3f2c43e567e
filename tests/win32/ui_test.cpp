// The Win32 backend's windows, message boxes and message loop, against the
// real API (under Wine the null graphics driver serves: no display needed).
// Texts are read back as Windows holds them, in UTF-16, and must be the
// Chinese texts whatever the system's code page: ctest runs these tests
// under code pages 936 and 1252.
#include "platform/os/win32/windows_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/os/ui.h"
#include "platform/runtime/exception.h"
#include "tests/support/box_texts.h"
#include "tests/support/expect.h"

namespace platform {
namespace {

// The narrow strings are code page 936 bytes, as the platform calls are given them, and each Wide
// twin is the same text in UTF-16, as Windows should give it back: the bytes C8 B7 here are U+786E
// there. Change both of a pair together.
constexpr const char* OkCaption = "\xC8\xB7\xB6\xA8";  // 确定
constexpr const wchar_t* WideOkCaption = L"\u786E\u5B9A";
constexpr const char* SimSun = "\xCB\xCE\xCC\xE5";  // 宋体
constexpr const wchar_t* WideSimSun = L"\u5B8B\u4F53";
constexpr const char* QuestionCaption = testsupport::boxtext::QuestionCaption.cp936.data();
constexpr const char* QuestionText = testsupport::boxtext::StartQuestion.cp936.data();
// 安装程序, a caption of the form's own.
constexpr const char* SetupCaption = "\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2";
constexpr const wchar_t* WideSetupCaption = L"\u5B89\u88C5\u7A0B\u5E8F";
// Border icons are a set of bits. The frame test expects 0x7 to give a sizeable form its system
// menu, minimize and maximize boxes, and the installer's form, with 0x1, to have the system menu.
constexpr unsigned AllIcons = 0x7, SystemMenuOnly = 0x1;
constexpr int GB2312Charset = 134;
// How long a helper thread looks for a message box before giving up.
constexpr auto BoxWait = std::chrono::seconds(20);

// Form1 and Button1 as the installer's description gives them.
FormView InstallerForm() {
  FormView form;
  form.caption = SetupCaption;
  form.borderStyle = bsDialog;
  form.borderIcons = SystemMenuOnly;
  form.position = poScreenCenter;
  // With poScreenCenter these two give way to the centred place; they count once a test sets
  // poDesigned.
  form.left = 200;
  form.top = 108;
  form.clientWidth = 351;
  form.clientHeight = 229;
  form.font = {"MS Sans Serif", -11, 1, 0, 0};
  ButtonView button;
  button.left = 133;
  button.top = 183;
  button.width = 75;
  button.height = 25;
  button.caption = OkCaption;
  button.font = {SimSun, -16, GB2312Charset, 0, 0};
  form.buttons.push_back(button);
  return form;
}

// A WindowHandle is an integer with 0 for no window, so a failed creation becomes a null HWND
// here.
HWND Native(WindowHandle window) { return reinterpret_cast<HWND>(window); }

HWND FirstButton(WindowHandle form) {
  return ::FindWindowExW(Native(form), nullptr, L"Button", nullptr);
}

// A box text of the tests' set, as Windows should hold it.
std::wstring Wide(testsupport::BoxText text) {
  // The first call only measures. The length is passed explicitly, so no terminating NUL is
  // counted and the string gets exactly n units; an empty text gives n = 0 and an empty string.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.utf8.data(),
                                      static_cast<int>(text.utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.utf8.data(), static_cast<int>(text.utf8.size()),
                        wide.data(), n);
  return wide;
}

// GetWindowLongA returns a signed value; the cast lets it be masked and compared with the unsigned
// WS_ constants. Pass GWL_EXSTYLE for the extended style.
DWORD StyleOf(HWND window, int index = GWL_STYLE) {
  return static_cast<DWORD>(::GetWindowLongA(window, index));
}

std::wstring TextOf(HWND window) {
  // At most 255 characters and the NUL fit, so a longer text would come back cut.
  wchar_t text[256] = {};
  const int n = ::GetWindowTextW(window, text, 256);
  return std::wstring(text, static_cast<std::size_t>(n));
}

class Win32Forms : public ::testing::Test {
 protected:
  void TearDown() override {
    // This runs after a failed ASSERT as well. A test may have destroyed its window already, hence
    // the IsWindow check. Only the last window made through Create is remembered.
    if (window_ != 0 && ::IsWindow(Native(window_))) DestroyWindow(window_);
  }
  WindowHandle Create(const FormView& form) {
    window_ = CreateFormWindow(form);
    return window_;
  }
  WindowHandle window_ = 0;
};

TEST_F(Win32Forms, InstallerFormIsACentredDialogOfItsClientSize) {
  const HWND window = Native(Create(InstallerForm()));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(TextOf(window), WideSetupCaption);

  const DWORD style = StyleOf(window);
  constexpr DWORD DialogFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  EXPECT_EQ(style & DialogFrame, DialogFrame);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD), 0u);
  EXPECT_NE(StyleOf(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0u);
  // Creation leaves the form hidden; it takes ShowWindow to display it.
  EXPECT_FALSE(::IsWindowVisible(window));

  RECT client;
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 351);
  EXPECT_EQ(client.bottom - client.top, 229);
  RECT outer;
  ::GetWindowRect(window, &outer);
  // The outer size, frame and caption included, is what gets centred, rounded by integer division:
  // an outer width of 357 on a screen 1024 wide puts the left edge at 333.
  EXPECT_EQ(outer.left, (::GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
  EXPECT_EQ(outer.top, (::GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
}

TEST_F(Win32Forms, ButtonHasItsPlaceCaptionAndFont) {
  const WindowHandle form = Create(InstallerForm());
  ASSERT_NE(form, 0u);
  const HWND button = FirstButton(form);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(TextOf(button), WideOkCaption);
  EXPECT_NE(StyleOf(button) & WS_VISIBLE, 0u);

  // GetWindowRect answers in screen coordinates. The rectangle is then mapped as two points into
  // the form's client area, where the button's place was given.
  RECT place;
  ::GetWindowRect(button, &place);
  ::MapWindowPoints(nullptr, Native(form), reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(place.left, 133);
  EXPECT_EQ(place.top, 183);
  EXPECT_EQ(place.right - place.left, 75);
  EXPECT_EQ(place.bottom - place.top, 25);

  // The face is asked for by its Unicode name, which finds SimSun whatever
  // the system's code page.
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW logFont{};
  ASSERT_EQ(::GetObjectW(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
  // A negative height asks for the height of the characters, not of the whole cell, so the sign
  // matters.
  EXPECT_EQ(logFont.lfHeight, -16);
  EXPECT_EQ(logFont.lfCharSet, GB2312Charset);
  EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
  EXPECT_EQ(std::wstring(logFont.lfFaceName), WideSimSun);
}

TEST_F(Win32Forms, FrameFollowsBorderStyleAndIcons) {
  // Each case names the bits that must be set and those that must be clear. The icons yield to the
  // border style: bsDialog keeps only the system menu of AllIcons, and bsNone, having no caption,
  // not even that.
  const struct {
    TFormBorderStyle borderStyle;
    unsigned icons;
    DWORD present, absent;
  } cases[] = {
      {bsSizeable, AllIcons,
       WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_POPUP},
      {bsSizeable, 0, WS_CAPTION | WS_THICKFRAME, WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX},
      {bsDialog, AllIcons, WS_POPUP | WS_CAPTION | WS_SYSMENU,
       WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX},
      {bsNone, AllIcons, WS_POPUP, WS_CAPTION | WS_THICKFRAME | WS_SYSMENU},
  };
  for (const auto& c : cases) {
    FormView view = InstallerForm();
    view.borderStyle = c.borderStyle;
    view.borderIcons = c.icons;
    view.position = poDesigned;
    // Made without the fixture's Create, which holds a single window; each turn destroys its own
    // form below.
    const WindowHandle form = CreateFormWindow(view);
    ASSERT_NE(form, 0u);
    const DWORD style = StyleOf(Native(form));
    EXPECT_EQ(style & c.present, c.present) << c.borderStyle << " " << c.icons;
    EXPECT_EQ(style & c.absent, 0u) << c.borderStyle << " " << c.icons;
    RECT outer;
    ::GetWindowRect(Native(form), &outer);
    EXPECT_EQ(outer.left, 200);
    EXPECT_EQ(outer.top, 108);
    DestroyWindow(form);
  }
}

TEST_F(Win32Forms, ClickCallsOnClickAndCloseCallsOnCloseWithoutDestroying) {
  FormView view = InstallerForm();
  // The handlers refer to these locals, so they may run only while the test body does.
  int clicks = 0, closes = 0;
  view.buttons[0].onClick = [&] { ++clicks; };
  view.onClose = [&] { ++closes; };
  const WindowHandle form = Create(view);
  ASSERT_NE(form, 0u);
  ::SendMessageA(FirstButton(form), BM_CLICK, 0, 0);
  // SendMessage returns only once the click has been handled, so the count can be read at once
  // without a message loop.
  EXPECT_EQ(clicks, 1);
  ::SendMessageA(Native(form), WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  // The default answer to WM_CLOSE would destroy the window; here that is left to the owner of the
  // form.
  EXPECT_TRUE(::IsWindow(Native(form)));
}

TEST_F(Win32Forms, AHandlerMayDestroyItsOwnWindow) {
  FormView view = InstallerForm();
  // Declared ahead of the handler, which captures it by reference and reads it at the click, when
  // Create has filled it in.
  WindowHandle form = 0;
  int clicks = 0;
  view.buttons[0].onClick = [&] {
    DestroyWindow(form);
    // Touching a capture after the window is gone checks that the running handler outlives its
    // window.
    ++clicks;
  };
  form = Create(view);
  ASSERT_NE(form, 0u);
  ::SendMessageA(FirstButton(form), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(::IsWindow(Native(form)));
}

TEST_F(Win32Forms, SizeShowAndDestroy) {
  const WindowHandle form = Create(InstallerForm());
  ASSERT_NE(form, 0u);
  // The size is the outer one, so frame and caption shrink to nothing too.
  SetWindowSize(form, 0, 0);
  RECT outer;
  ::GetWindowRect(Native(form), &outer);
  EXPECT_EQ(outer.right - outer.left, 0);
  EXPECT_EQ(outer.bottom - outer.top, 0);
  ShowWindow(form);
  // IsWindowVisible reports the visible style and not whether a pixel shows, so a form of size 0
  // by 0 counts.
  EXPECT_TRUE(::IsWindowVisible(Native(form)));
  DestroyWindow(form);
  EXPECT_FALSE(::IsWindow(Native(form)));
}

TEST(Win32MessageLoop, ReturnsTheQuitCode) {
  // The quit is pending before the loop starts, so the loop ends without needing a window.
  PostQuitMessage(3);
  EXPECT_EQ(RunMessageLoop(), 3);
}

TEST_F(Win32Forms, AnExceptionInAHandlerLeavesTheLoopWhichCanRunAgain) {
  FormView view = InstallerForm();
  view.buttons[0].onClick = [] { throw Exception("Handler failed"); };
  const WindowHandle form = Create(view);
  ASSERT_NE(form, 0u);
  ::PostMessageA(FirstButton(form), BM_CLICK, 0, 0);
  constexpr int NotRaised = 9;
  // Windows delivers a quit only after the posted messages, so the click comes first. Were the
  // exception swallowed, the loop would end with 9 and the test would fail instead of hanging.
  PostQuitMessage(NotRaised);
  EXPECT_EQ(testsupport::MessageOf([] { RunMessageLoop(); }), "Handler failed");
  PostQuitMessage(0);
  // Getting 0 shows that the 9 posted earlier does not leak into the next run.
  EXPECT_EQ(RunMessageLoop(), 0);
}

// What a helper thread saw of a message box before answering it.
struct SeenBox {
  std::wstring text;
  HWND owner = nullptr;
  // Stays false when the wait runs out, which tells a missing box from one without text.
  bool found = false;
};

BOOL CALLBACK CollectStaticText(HWND child, LPARAM seen) {
  wchar_t className[16] = {};
  ::GetClassNameW(child, className, 16);
  const std::wstring text = TextOf(child);
  // A box's icon is a Static as well, but without text, so it is passed over. Should several have
  // text, the last one is kept.
  if (lstrcmpiW(className, L"Static") == 0 && !text.empty())
    reinterpret_cast<SeenBox*>(seen)->text = text;
  return TRUE;
}

// Waits for the box with `caption`, notes its text and owner, answers `button`.
void AnswerBox(const std::wstring caption, int button, SeenBox& seen) {
  const auto deadline = std::chrono::steady_clock::now() + BoxWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // #32770 is the window class of the system's dialogs, message boxes included.
    if (const HWND box = ::FindWindowW(L"#32770", caption.c_str())) {
      // Everything is noted before the answer is posted, because the answer closes the box. The
      // posted WM_COMMAND carries the button's identifier, as a click on it would.
      seen.found = true;
      seen.owner = ::GetWindow(box, GW_OWNER);
      ::EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&seen));
      ::PostMessageA(box, WM_COMMAND, button, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST_F(Win32Forms, MessageBoxShowsTextAndCaptionOverItsOwnerAndReturnsTheAnswer) {
  const WindowHandle form = Create(InstallerForm());
  ASSERT_NE(form, 0u);
  // Two different answers, so that a fixed result cannot pass.
  for (const int answer : {IDYES, IDNO}) {
    SeenBox seen;
    // The helper must be started first, since MessageBox blocks this thread until the box is
    // answered.
    std::thread answerer(AnswerBox, Wide(testsupport::boxtext::QuestionCaption), answer,
                         std::ref(seen));
    const int result = MessageBox(form, QuestionText, QuestionCaption, MB_YESNO | MB_ICONQUESTION);
    // Joining comes before any ASSERT: it makes `seen` complete to read, and leaving the scope
    // with a joinable thread would end the program.
    answerer.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(result, answer);
    EXPECT_EQ(seen.text, Wide(testsupport::boxtext::StartQuestion));
    EXPECT_EQ(seen.owner, Native(form));
  }
}

}  // namespace
}  // namespace platform
