/*
 * Holds the controls and the form, lists their properties under names for descriptions, and turns
 * a form into a native window. TControl stores outer sizes; the form converts them to and from
 * client sizes with the frame of its border style, and holds client sizes back while it is
 * loading. Handle() builds the window from a view of the form and its buttons, whose callbacks
 * lead back to Close() and Click(). Fields and methods registered by a derived form are looked up
 * by name to bind components and events. All forms share one set of application hooks.
 */
#include "platform/components/forms.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace platform {

namespace {

// The frame that the stand-in window puts around a form's client area.
constexpr std::int32_t SizingBorder = 4;
constexpr std::int32_t FixedBorder = 3;
constexpr std::int32_t CaptionHeight = 19;
constexpr std::int32_t ToolCaptionHeight = 15;

constexpr std::int32_t FormDefaultWidth = 320;
constexpr std::int32_t FormDefaultHeight = 240;

constexpr std::int32_t ButtonDefaultWidth = 75;
constexpr std::int32_t ButtonDefaultHeight = 25;
constexpr std::int32_t NoTabOrder = -1;

std::int32_t BorderOf(TFormBorderStyle style) {
  switch (style) {
    case bsNone: return 0;
    case bsSizeable:
    case bsSizeToolWin: return SizingBorder;
    case bsSingle:
    case bsDialog:
    case bsToolWindow: break;
  }
  // The styles that break out of the switch share this border, as would a value that is none of
  // the enumerators.
  return FixedBorder;
}

std::int32_t CaptionOf(TFormBorderStyle style) {
  switch (style) {
    case bsNone: return 0;
    case bsToolWindow:
    case bsSizeToolWin: return ToolCaptionHeight;
    case bsSingle:
    case bsSizeable:
    case bsDialog: break;
  }
  return CaptionHeight;
}

// A description may give a size anywhere in the 32-bit range; adding the
// frame to it or taking the frame from it is done wide, and an outer size
// beyond the range is held at its end.
std::int32_t Saturated(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The subtraction is done in 64 bits, so an outer size near the lower end of the range cannot
// overflow. A frame larger than the outer size gives 0: outer 5 with frame 8 is 0, not -3.
std::int32_t ClientSize(std::int32_t outer, std::int32_t frame) {
  return Saturated(std::max<std::int64_t>(0, std::int64_t{outer} - frame));
}

}  // namespace

// --- Types ------------------------------------------------------------------

const TTypeInfo& ColorType() {
  static const TTypeInfo type{"TColor", {}, {{"clWindowText", clWindowText}}};
  return type;
}

const TTypeInfo& FontCharsetType() {
  static const TTypeInfo type{
      "TFontCharset",
      {},
      {{"DEFAULT_CHARSET", DEFAULT_CHARSET}, {"GB2312_CHARSET", GB2312_CHARSET}}};
  return type;
}

const TTypeInfo& FontStyleType() {
  static const TTypeInfo type{
      "TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, {}};
  return type;
}

const TTypeInfo& FormBorderStyleType() {
  static const TTypeInfo type{
      "TFormBorderStyle",
      {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"},
      {}};
  return type;
}

const TTypeInfo& PositionType() {
  static const TTypeInfo type{
      "TPosition",
      {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter"},
      {}};
  return type;
}

const TTypeInfo& BorderIconType() {
  static const TTypeInfo type{
      "TBorderIcon", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"}, {}};
  return type;
}

// --- TFont ------------------------------------------------------------------

const TClass& TFont::StaticClass() {
  // Built on the first call, which also builds the base class's object first because its address
  // is an argument here. The object then stays at one address, so returned references and pointers
  // to it remain valid.
  static const TClass cls(
      "TFont", &TPersistent::StaticClass(),
      {IntegerProperty<TFont>("Charset", &TFont::Charset, &TFont::SetCharset, &FontCharsetType()),
       IntegerProperty<TFont>("Color", &TFont::Color, &TFont::SetColor, &ColorType()),
       IntegerProperty<TFont>("Height", &TFont::Height, &TFont::SetHeight),
       StringProperty<TFont>("Name", &TFont::Name, &TFont::SetName),
       SetProperty<TFont>("Style", FontStyleType(), &TFont::Style, &TFont::SetStyle)});
  return cls;
}

FontView TFont::View() const { return FontView{name_, height_, charset_, color_, style_}; }

// --- TControl ---------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  // Owned children still reach controls_ while they are destroyed.
  DestroyComponents();
  // Leaves the parent's list while this object is still whole. Children left in controls_ after
  // DestroyComponents have another owner, or none, and live on; their parent is cleared so that
  // their own destructors do not reach into this control's list.
  SetParent(nullptr);
  for (TControl* child : controls_) child->parent_ = nullptr;
}

const TClass& TControl::StaticClass() {
  static const TClass cls(
      "TControl", &TComponent::StaticClass(),
      {IntegerProperty<TControl>("Left", &TControl::Left, &TControl::SetLeft),
       IntegerProperty<TControl>("Top", &TControl::Top, &TControl::SetTop),
       IntegerProperty<TControl>("Width", &TControl::Width, &TControl::SetWidth),
       IntegerProperty<TControl>("Height", &TControl::Height, &TControl::SetHeight)});
  return cls;
}

void TControl::SetParent(TControl* parent) {
  // Setting the same parent again keeps the control's place; without this return it would be
  // erased and appended behind its siblings.
  if (parent == parent_) return;
  if (parent_ != nullptr) {
    auto& siblings = parent_->controls_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  }
  parent_ = parent;
  if (parent_ != nullptr) parent_->controls_.push_back(this);
}

void TControl::SetChildOrder(TComponent* child, int order) {
  // A negative order means the first place. It must be raised to 0 before the casts below, which
  // would turn it into a huge unsigned number.
  order = std::max(order, 0);
  const auto control = std::find(controls_.begin(), controls_.end(), child);
  if (control != controls_.end()) {
    TControl* moved = *control;
    controls_.erase(control);
    // The position counts after the child has been taken out: with A, B, C and A moved to order 1,
    // the list is B, C and then B, A, C. An order past the end appends.
    const std::size_t index = std::min(static_cast<std::size_t>(order), controls_.size());
    controls_.insert(controls_.begin() + static_cast<std::ptrdiff_t>(index), moved);
    return;
  }
  // A component that this control does not own, or an owned control whose parent is another, has
  // no place in this list, so the call changes nothing.
  if (child->Owner() != this || child->IsControl()) return;
  // Count among the owned components that are no controls, the child left out.
  const std::size_t target =
      static_cast<std::size_t>(order) - std::min(static_cast<std::size_t>(order), controls_.size());
  // The search runs on a copy without the child because MoveComponent also erases before it
  // inserts, so the index must fit the shortened list. Say the control owns Button, T1, T2, T3 and
  // Button is its one child control. Moving T3 to order 1 gives target 0; the copy is Button, T1,
  // T2, the first entry that is no control is at index 1, and the result is Button, T3, T1, T2.
  std::vector<TComponent*> rest = Components();
  rest.erase(std::find(rest.begin(), rest.end(), child));
  // Stays at the end when there are no more than `target` other components that are no controls.
  std::size_t index = rest.size();
  std::size_t seen = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i]->IsControl()) continue;
    if (seen++ == target) {
      index = i;
      break;
    }
  }
  MoveComponent(child, index);
}

// --- TButton ----------------------------------------------------------------

TButton::TButton(TComponent* owner) : TControl(owner) {
  SetWidth(ButtonDefaultWidth);
  SetHeight(ButtonDefaultHeight);
}

const TClass& TButton::StaticClass() {
  // The defaults given here repeat what a new button holds, parentFont_ true and tabOrder_ -1, so
  // the two places must change together.
  static const TClass cls(
      "TButton", &TControl::StaticClass(),
      {StringProperty<TButton>("Caption", &TButton::Caption, &TButton::SetCaption),
       ObjectProperty<TButton>("Font", [](TButton& button) -> TFont& { return button.Font(); }),
       BooleanProperty<TButton>("ParentFont", &TButton::ParentFont, &TButton::SetParentFont)
           .WithDefault(1),
       IntegerProperty<TButton>("TabOrder", &TButton::TabOrder, &TButton::SetTabOrder)
           .WithDefault(NoTabOrder),
       EventProperty<TButton>("OnClick", &TButton::OnClick, &TButton::SetOnClick)},
      ComponentFactory<TButton>());
  return cls;
}

void TButton::Click() {
  if (onClick_) onClick_.handler(this);
}

ButtonView TButton::View() {
  // Only the direct parent is asked, and only a form supplies a font; under any other parent the
  // button uses its own font even with ParentFont set. The click callback holds a plain pointer to
  // the button, so it must not be called once the button is gone.
  const auto* form = dynamic_cast<const TForm*>(Parent());
  const TFont& font = parentFont_ && form != nullptr ? form->Font() : font_;
  return ButtonView{Left(), Top(), Width(), Height(), caption_, font.View(), [this] { Click(); }};
}

// --- TForm ------------------------------------------------------------------

TForm::ApplicationHooks& TForm::Hooks() {
  static ApplicationHooks hooks;
  return hooks;
}

TForm::TForm(TComponent* owner) : TControl(owner), borderIcons_(DefaultBorderIcons) {
  // The members already have their initial values here, so handle_ is 0 and the setter stores the
  // size without touching a window.
  SetWidth(FormDefaultWidth);
  SetHeight(FormDefaultHeight);
}

TForm::~TForm() {
  // The window goes first because its callbacks point to this form and its buttons. The components
  // follow while the form's own members still exist; the DestroyComponents call in TControl's
  // destructor then finds an empty list.
  DestroyHandle();
  DestroyComponents();
}

const TClass& TForm::StaticClass() {
  // Width and Height appear again, after TControl's entries, to mark them as stored never. Their
  // setters are named through TControl but are virtual, so a call through the member pointer still
  // reaches TForm's version and resizes an existing window.
  static const TClass cls(
      "TForm", &TControl::StaticClass(),
      {IntegerProperty<TForm>("Width", &TControl::Width, &TControl::SetWidth).StoredNever(),
       IntegerProperty<TForm>("Height", &TControl::Height, &TControl::SetHeight).StoredNever(),
       SetProperty<TForm>("BorderIcons", BorderIconType(), &TForm::BorderIcons,
                          &TForm::SetBorderIcons)
           .WithDefault(static_cast<std::int32_t>(DefaultBorderIcons)),
       EnumProperty<TForm, TFormBorderStyle>("BorderStyle", FormBorderStyleType(),
                                             &TForm::BorderStyle, &TForm::SetBorderStyle)
           .WithDefault(bsSizeable),
       StringProperty<TForm>("Caption", &TForm::Caption, &TForm::SetCaption),
       IntegerProperty<TForm>("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight),
       IntegerProperty<TForm>("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth),
       ObjectProperty<TForm>("Font", [](TForm& form) -> TFont& { return form.Font(); }),
       EnumProperty<TForm, TPosition>("Position", PositionType(), &TForm::Position,
                                      &TForm::SetPosition)
           .WithDefault(poDesigned),
       EventProperty<TForm>("OnCreate", &TForm::OnCreate, &TForm::SetOnCreate),
       IntegerProperty<TForm>("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch)
           .StoredNever()},
      ComponentFactory<TForm>());
  return cls;
}

std::int32_t TForm::FrameWidth() const { return 2 * BorderOf(borderStyle_); }

// The border counts twice and the caption once. For bsSizeable the frame is 8 wide and 2 * 4 + 19
// = 27 high, so a new form of 320 by 240 has a client area of 312 by 213. For bsDialog it is 6 by
// 25.
std::int32_t TForm::FrameHeight() const {
  return 2 * BorderOf(borderStyle_) + CaptionOf(borderStyle_);
}

void TForm::SetWidth(std::int32_t value) {
  TControl::SetWidth(value);
  // The new width is stored first, since the window call takes both dimensions from the
  // properties.
  if (handle_ != 0) SetWindowSize(handle_, Width(), Height());
}

void TForm::SetHeight(std::int32_t value) {
  TControl::SetHeight(value);
  if (handle_ != 0) SetWindowSize(handle_, Width(), Height());
}

std::int32_t TForm::ClientWidth() const {
  // During loading this gives back the value just set, unchanged, though Width() does not reflect
  // it yet.
  if (pendingClientWidth_) return *pendingClientWidth_;
  return ClientSize(Width(), FrameWidth());
}

void TForm::SetClientWidth(std::int32_t value) {
  // The outer size depends on the frame, so a value read from a description waits until the border
  // style is settled. Otherwise it is converted at once: 312 with bsSizeable sets a width of 320.
  if (Loading())
    pendingClientWidth_ = value;
  else
    SetWidth(Saturated(std::int64_t{value} + FrameWidth()));
}

std::int32_t TForm::ClientHeight() const {
  if (pendingClientHeight_) return *pendingClientHeight_;
  return ClientSize(Height(), FrameHeight());
}

void TForm::SetClientHeight(std::int32_t value) {
  if (Loading())
    pendingClientHeight_ = value;
  else
    SetHeight(Saturated(std::int64_t{value} + FrameHeight()));
}

void TForm::Loaded() {
  TControl::Loaded();
  // EndLoading has already cleared the loading state, so the setter now converts the value instead
  // of putting it aside again. The exchange empties the pending value first, so ClientWidth() goes
  // back to computing from the outer size. An unset value leaves the outer size alone.
  if (const auto width = std::exchange(pendingClientWidth_, std::nullopt)) SetClientWidth(*width);
  if (const auto height = std::exchange(pendingClientHeight_, std::nullopt))
    SetClientHeight(*height);
}

FormView TForm::View() {
  FormView view;
  view.caption = caption_;
  view.borderStyle = borderStyle_;
  view.borderIcons = borderIcons_;
  view.position = position_;
  view.left = Left();
  view.top = Top();
  view.clientWidth = ClientWidth();
  view.clientHeight = ClientHeight();
  view.font = font_.View();
  // Buttons are taken in the order of Controls(), so SetChildOrder decides their order in the
  // view. Child controls of other classes are left out.
  for (TControl* control : Controls())
    if (auto* button = dynamic_cast<TButton*>(control)) view.buttons.push_back(button->View());
  view.onClose = [this] { Close(); };
  return view;
}

WindowHandle TForm::Handle() {
  // The properties are gathered at this moment and once per window. After a close the handle is 0
  // again, so the next call builds a new window from the values of that time.
  if (handle_ == 0) handle_ = CreateFormWindow(View());
  return handle_;
}

void TForm::Show() { ShowWindow(Handle()); }

void TForm::DestroyHandle() {
  // The handle is cleared before the window is destroyed, so code that runs during the destruction
  // sees no window, and a second call does nothing.
  if (handle_ != 0) DestroyWindow(std::exchange(handle_, 0));
}

void TForm::Close() {
  const ApplicationHooks& hooks = Hooks();
  // The main form keeps its window here and leaves the rest to terminate. For any other form only
  // the window goes; the object stays with its owner and can be shown again.
  if (hooks.isMainForm && hooks.isMainForm(*this)) {
    if (hooks.terminate) hooks.terminate();
    return;
  }
  DestroyHandle();
}

void TForm::DoCreate() {
  if (!onCreate_) return;
  // The handler is called inside the try so that an error in it does not stop the caller from
  // going on with the form. The catch covers exceptions derived from std::exception.
  try {
    onCreate_.handler(this);
  } catch (const std::exception& error) {
    if (Hooks().showException)
      Hooks().showException(error);
    else
      MessageBox(0, error.what(), "Error", MB_OK | MB_ICONERROR);
  }
}

const TClass* TForm::FindFieldClass(std::string_view className) const {
  for (const Field& field : fields_)
    if (SameText(field.cls->Name(), className)) return field.cls;
  return nullptr;
}

std::optional<TNotifyEvent> TForm::FindMethod(std::string_view name) const {
  // The first registered method of a name wins. The event gets its own copy of the callable and
  // carries the name as registered, not as asked for.
  for (const Method& method : methods_)
    if (SameText(method.name, name)) return TNotifyEvent{method.name, method.call};
  return std::nullopt;
}

void TForm::PublishMethod(std::string name, std::function<void(TComponent* sender)> method) {
  methods_.push_back({std::move(name), std::move(method)});
}

void TForm::BindField(std::string_view name, TComponent* component, bool bound) {
  for (Field& field : fields_) {
    if (!SameText(field.name, name)) continue;
    // The class check must come before assign, which casts to the field's class without checking.
    // A component of an unrelated class leaves the field as it was. Unbinding clears the field
    // only if it still holds this component: when a second component takes the name Button1 it
    // takes the field too, and renaming the first must not clear it.
    if (bound && component->ClassType().InheritsFrom(*field.cls))
      field.assign(component);
    else if (!bound && field.get() == component)
      field.assign(nullptr);
    // Only the first field of the name is considered, even when its class did not fit.
    return;
  }
}

void TForm::DeclareProperties(TFiler& filer) {
  TControl::DeclareProperties(filer);
  // This governs recording only. A form with a parent still accepts TextHeight when its
  // description contains it, because the read routine is declared either way.
  const bool hasData = Parent() == nullptr;
  filer.DefineProperty(
      "PixelsPerInch", nullptr, [this](TWriter& writer) { writer.WriteInteger(pixelsPerInch_); },
      hasData);
  filer.DefineProperty(
      "TextHeight", [this](TReader& reader) { textHeight_ = reader.ReadInteger(); },
      [this](TWriter& writer) { writer.WriteInteger(textHeight_); }, hasData);
}

}  // namespace platform
