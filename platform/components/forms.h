// The form, its controls and their font: the visual part of the component
// model. A TForm's window is made on demand through platform/os/ui.h.
//
// A derived form registers its published component fields and handler
// methods in its constructor, in their declared order, so that reading its
// description can bind them by name:
//
//   TMainForm::TMainForm(TComponent* owner) : TForm(owner) {
//     PublishField("Button1", Button1);
//     PublishMethod("FormCreate", [this](TComponent* s) { FormCreate(s); });
//   }
//
// A form is built in three steps, which TApplication::CreateForm takes
// (platform/components/application.h): construction gives it its creation
// defaults, the description reader that the program handed to the
// application reads its description, and DoCreate() runs its OnCreate.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components/component.h"
#include "platform/os/ui.h"

namespace platform {

// --- Types and their names ------------------------------------------------

using TColor = std::int32_t;  // negative: a system colour, index in the low byte
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);
const TTypeInfo& ColorType();  // named constants: clWindowText

using TFontCharset = std::int32_t;  // 0 to 255
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset GB2312_CHARSET = 134;
const TTypeInfo& FontCharsetType();  // DEFAULT_CHARSET, GB2312_CHARSET

// The types below are declared with the view they reach (platform/os/ui.h);
// these are their names as descriptions give them.
const TTypeInfo& FontStyleType();        // TFontStyle
const TTypeInfo& FormBorderStyleType();  // TFormBorderStyle
const TTypeInfo& PositionType();         // TPosition
const TTypeInfo& BorderIconType();       // TBorderIcon

// --- TFont ------------------------------------------------------------------

// Published: Charset, Color, Height, Name, Style, none with a default.
// A new font is 8-point "MS Sans Serif" (Height -11), DEFAULT_CHARSET,
// clWindowText, no style.
class TFont : public TPersistent {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }

  TFontCharset Charset() const { return charset_; }
  void SetCharset(TFontCharset value) { charset_ = value; }
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }
  // Negative: the character height in pixels.
  std::int32_t Height() const { return height_; }
  void SetHeight(std::int32_t value) { height_ = value; }
  const std::string& Name() const { return name_; }
  void SetName(std::string value) { name_ = std::move(value); }
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles value) { style_ = value; }

  FontView View() const;

 private:
  TFontCharset charset_ = DEFAULT_CHARSET;
  TColor color_ = clWindowText;
  std::int32_t height_ = -11;
  std::string name_ = "MS Sans Serif";
  TFontStyles style_ = 0;
};

// --- TControl ---------------------------------------------------------------

// A component with a parent and a place in it. Published: Left, Top, Width,
// Height, none with a default. A control's children are the controls whose
// parent it is, in their parent's order.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  bool IsControl() const override { return true; }

  TControl* Parent() const { return parent_; }
  // Appends the control to the new parent's controls.
  void SetParent(TControl* parent);
  const std::vector<TControl*>& Controls() const { return controls_; }

  std::int32_t Left() const { return left_; }
  void SetLeft(std::int32_t value) { left_ = value; }
  std::int32_t Top() const { return top_; }
  void SetTop(std::int32_t value) { top_ = value; }
  std::int32_t Width() const { return width_; }
  virtual void SetWidth(std::int32_t value) { width_ = value; }
  std::int32_t Height() const { return height_; }
  virtual void SetHeight(std::int32_t value) { height_ = value; }

  // The children as a description lists them: first the controls whose
  // parent this is, then the components that this owns and that are no
  // controls. `order` counts in that list; a child control moves among its
  // parent's controls, any other owned component among those components.
  void SetChildOrder(TComponent* child, int order) override;

 private:
  TControl* parent_ = nullptr;
  std::vector<TControl*> controls_;
  std::int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// --- TButton ----------------------------------------------------------------

// Published after TControl's: Caption, Font, ParentFont (default True),
// TabOrder (default -1), OnClick. A new button is 75 by 25 pixels.
class TButton : public TControl {
 public:
  explicit TButton(TComponent* owner);

  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value) { caption_ = std::move(value); }
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  // With ParentFont the button shows in its parent's font.
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value) { parentFont_ = value; }
  std::int32_t TabOrder() const { return tabOrder_; }
  void SetTabOrder(std::int32_t value) { tabOrder_ = value; }
  const TNotifyEvent& OnClick() const { return onClick_; }
  void SetOnClick(TNotifyEvent value) { onClick_ = std::move(value); }

  // Calls OnClick with the button as sender, if a handler is set.
  void Click();

  ButtonView View();

 private:
  std::string caption_;
  TFont font_;
  bool parentFont_ = true;
  std::int32_t tabOrder_ = -1;
  TNotifyEvent onClick_;
};

// --- TForm ------------------------------------------------------------------

// The form. Published, in this order: Left, Top, Width and Height (stored
// never: a form records its client size), BorderIcons, BorderStyle, Caption,
// ClientHeight, ClientWidth, Font, Position, OnCreate, PixelsPerInch (stored
// never). Defined: "PixelsPerInch" (no read routine: the published property
// takes the value) and "TextHeight", both recorded when the form has no
// parent.
//
// Width and Height are the outer size; the client size is the outer size
// less the frame that BorderStyle gives (none for bsNone), never below 0.
// Setting a client size whose outer size lies beyond the 32-bit range sets
// the outer size at that end of the range (so ClientWidth 2147483647 reads
// back less its frame).
// While loading, ClientWidth and ClientHeight are kept aside and applied in
// Loaded(), after the form's children have been read.
class TForm : public TControl {
 public:
  // What the application object supplies to its forms. Close() of a form for
  // which isMainForm answers true calls terminate; DoCreate() passes an
  // exception of OnCreate to showException. Unset, no form is the main form
  // and exceptions are shown in an error box.
  struct ApplicationHooks {
    std::function<bool(const TForm&)> isMainForm;
    std::function<void()> terminate;
    std::function<void(const std::exception&)> showException;
  };
  static ApplicationHooks& Hooks();

  static constexpr std::int32_t DefaultPixelsPerInch = 96;
  // The height of "0" in the default font at DefaultPixelsPerInch.
  static constexpr std::int32_t DefaultTextHeight = 13;

  // Creation defaults: Left 0, Top 0, Width 320, Height 240, BorderIcons
  // [biSystemMenu, biMinimize, biMaximize], BorderStyle bsSizeable,
  // Position poDesigned.
  explicit TForm(TComponent* owner);
  ~TForm() override;

  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string value) { caption_ = std::move(value); }
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons value) { borderIcons_ = value; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value) { borderStyle_ = value; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  std::int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(std::int32_t value) { pixelsPerInch_ = value; }
  std::int32_t TextHeight() const { return textHeight_; }
  void SetTextHeight(std::int32_t value) { textHeight_ = value; }
  const TNotifyEvent& OnCreate() const { return onCreate_; }
  void SetOnCreate(TNotifyEvent value) { onCreate_ = std::move(value); }

  // Resize the window too, once it exists.
  void SetWidth(std::int32_t value) override;
  void SetHeight(std::int32_t value) override;
  std::int32_t ClientWidth() const;
  void SetClientWidth(std::int32_t value);
  std::int32_t ClientHeight() const;
  void SetClientHeight(std::int32_t value);

  // The native window, made from the properties when first asked for; each
  // TButton child becomes a button whose click calls its OnClick.
  WindowHandle Handle();
  bool HandleAllocated() const { return handle_ != 0; }
  void Show();
  // The ordinary close: for the application's main form the application's
  // terminate request; any other form's window goes away.
  void Close();

  // Calls OnCreate with the form as sender; an exception that escapes it is
  // shown (ApplicationHooks::showException) and the form goes on.
  void DoCreate();

  // The published component fields, for the description reader: the class
  // of the first field of that class name, or null.
  const TClass* FindFieldClass(std::string_view className) const;
  // The published handler method of that name, bound to this form.
  std::optional<TNotifyEvent> FindMethod(std::string_view name) const;

  void DeclareProperties(TFiler& filer) override;

 protected:
  void Loaded() override;
  void BindField(std::string_view name, TComponent* component, bool bound) override;

  // `field` is set to the component of class C (or derived) named `name`
  // that this form owns, and cleared when that component goes.
  template <class C>
  void PublishField(std::string name, C*& field) {
    fields_.push_back({std::move(name), &C::StaticClass(),
                       [&field] { return static_cast<TComponent*>(field); },
                       [&field](TComponent* component) { field = static_cast<C*>(component); }});
  }
  void PublishMethod(std::string name, std::function<void(TComponent* sender)> method);

 private:
  struct Field {
    std::string name;
    const TClass* cls;
    std::function<TComponent*()> get;
    std::function<void(TComponent*)> assign;
  };
  struct Method {
    std::string name;
    std::function<void(TComponent*)> call;
  };

  FormView View();
  void DestroyHandle();
  std::int32_t FrameWidth() const;
  std::int32_t FrameHeight() const;

  std::string caption_;
  TBorderIcons borderIcons_;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  TFont font_;
  std::int32_t pixelsPerInch_ = DefaultPixelsPerInch;
  std::int32_t textHeight_ = DefaultTextHeight;
  TNotifyEvent onCreate_;
  std::optional<std::int32_t> pendingClientWidth_, pendingClientHeight_;
  WindowHandle handle_ = 0;
  std::vector<Field> fields_;
  std::vector<Method> methods_;
};

}  // namespace platform
